import unittest

from shop.pricing import apply_discount, format_price


def test_no_discount_keeps_the_price():
    assert apply_discount(1999, 0) == 1999


def test_half_price():
    assert apply_discount(1000, 50) == 500


def test_format_price_pads_cents():
    assert format_price(705) == "$7.05"


class DiscountLimits(unittest.TestCase):
    def test_rejects_more_than_everything(self):
        with self.assertRaises(ValueError):
            apply_discount(100, 101)

    def test_full_discount_is_free(self):
        self.assertEqual(apply_discount(100, 100), 0)
