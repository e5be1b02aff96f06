"""Bounds on what one MCP reply holds: clients drop a message over 10 MB and close the connection.

Error texts are cut to a bounded length, keeping their beginning, and past a budget for the
whole reply the entries that do not fit are left out; the failed ones are kept first.
"""

import json

from quarnelox_py._mcp_report import REPORT_FILE

ERROR_LIMIT = 64 * 1024  # bytes of one error text kept in a reply
SHORT_ERROR_LIMIT = 2 * 1024  # bytes of one error text kept once the budget runs short
ENTRIES_BUDGET = 4 * 1024 * 1024  # bytes that the entries of one reply take in it
CUT_NOTE = "\n[... {} more bytes cut; the whole text is in %s]" % REPORT_FILE


def cut_text(text, limit):
    """`text` whole when its UTF-8 form has at most `limit` bytes, else its beginning up to
    there with a note of how much was cut."""
    data = text.encode("utf-8", "backslashreplace")
    if len(data) <= limit:
        return text
    head = data[:limit].decode("utf-8", "ignore")
    return head + CUT_NOTE.format(len(data) - len(head.encode("utf-8")))


def reply_size(value):
    """The bytes that `value` takes in a reply, serialised as JSON and carried in a JSON text."""
    inner = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    return len(json.dumps(inner, ensure_ascii=False).encode("utf-8", "backslashreplace"))


def _with_error_cut(entry, limit):
    if isinstance(entry, dict) and isinstance(entry.get("error"), str):
        cut = cut_text(entry["error"], limit)
        if cut is not entry["error"]:
            return dict(entry, error=cut)
    return entry


def _passed(entry):
    return isinstance(entry, dict) and entry.get("passed") is True


def fit_entries(entries, budget=ENTRIES_BUDGET):
    """The entries (rows or failures: objects with an optional `error` text) that fit in
    `budget` bytes of a reply, in their order, and the number left out. Each error is cut to
    ERROR_LIMIT, or to SHORT_ERROR_LIMIT when it does not fit so; the entries that have not
    passed are placed first, and an entry that still does not fit is left out."""
    if reply_size(entries) <= budget and all(
            _with_error_cut(e, ERROR_LIMIT) is e for e in entries):
        return entries, 0
    kept = {}
    for index in sorted(range(len(entries)), key=lambda i: _passed(entries[i])):
        for limit in (ERROR_LIMIT, SHORT_ERROR_LIMIT):
            entry = _with_error_cut(entries[index], limit)
            cost = reply_size(entry) + 1  # and a comma
            if cost <= budget:
                kept[index] = entry
                budget -= cost
                break
            if entry is entries[index]:
                break  # no error to cut shorter
    return [kept[i] for i in sorted(kept)], len(entries) - len(kept)
