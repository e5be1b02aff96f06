"""A shopping cart that keeps quantities per item."""

from shop.pricing import apply_discount


class Cart:
    def __init__(self):
        self._lines = {}

    def add(self, name, cents, quantity=1):
        if quantity <= 0:
            raise ValueError("quantity must be positive")
        price, count = self._lines.get(name, (cents, 0))
        self._lines[name] = (price, count + quantity)

    def remove(self, name):
        self._lines.pop(name, None)

    def count(self):
        return sum(count for _, count in self._lines.values())

    def total(self, discount_percent=0):
        subtotal = sum(price * count for price, count in self._lines.values())
        return apply_discount(subtotal, discount_percent)
