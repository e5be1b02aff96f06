from shop.cart import Cart


class TestCart:
    def setup_method(self):
        self.cart = Cart()
        self.cart.add("apple", 50, 3)
        self.cart.add("pear", 80)

    def test_counts_every_item(self):
        assert self.cart.count() == 4

    def test_adding_again_adds_to_the_quantity(self):
        self.cart.add("apple", 50, 2)
        assert self.cart.count() == 6

    def test_remove_drops_the_line(self):
        self.cart.remove("pear")
        assert self.cart.total() == 150

    def test_total_with_discount(self):
        # Deliberately wrong: 10% off 230 cents is 207, so this test fails in the demo.
        assert self.cart.total(10) == 203
