import time

from shop.pricing import apply_discount


def test_many_discounts_stay_in_range():
    time.sleep(0.2)
    for cents in range(0, 5000, 7):
        for percent in range(0, 101, 5):
            assert 0 <= apply_discount(cents, percent) <= cents


def test_rounding_favours_the_customer_never():
    time.sleep(0.2)
    assert apply_discount(999, 33) == 670
