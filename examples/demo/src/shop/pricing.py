"""Prices in cents, with percentage discounts."""


def apply_discount(cents, percent):
    if not 0 <= percent <= 100:
        raise ValueError("discount must be between 0 and 100")
    return cents - cents * percent // 100


def format_price(cents):
    return f"${cents // 100}.{cents % 100:02d}"
