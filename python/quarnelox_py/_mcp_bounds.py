"""Bounds on what one MCP reply holds: clients drop a message over 10 MiB and close the connection.

A reply stays under REPLY_LIMIT bytes, whatever the document it shows holds. Texts are cut to a
bounded length, keeping their beginning; of the list of entries in a document (a run's rows, a
report's failures) those that do not fit are left out, the failed ones kept first. Sizes are
counted as the reply carries a text: JSON-escaped inside a JSON string.
"""

import itertools
import operator

from quarnelox_py._mcp_json_text import compact_size, levels as levels_of, written_size
from quarnelox_py._mcp_protocol import REPLY_LIMIT
from quarnelox_py._mcp_report import REPORT_FILE

TEXT_LIMIT = 64 * 1024  # bytes of one text kept in a reply
SHORT_TEXT_LIMIT = 2 * 1024  # bytes of one text of an entry kept once the budget runs short
# Bytes of a reply that are not the texts counted by the tools: the JSON-RPC envelope around
# them, its id included (ID_LIMIT at most), and the short notes that the tools add.
RESERVE = 4 * 1024
# Containers that one reply writes indented at most: each takes the Python writer microseconds,
# and qlx's report puts 46,000 at most in a reply (a failure and its context lines).
CONTAINER_LIMIT = 1 << 16
CUT_NOTE = "\n[... {} more bytes cut{}]"
WHOLE_IN = "; the whole text is in %s"
_MOST_BYTES = 6  # that a character of a text takes at most as cut_text counts: \udxxx


def cut_text(text, limit, whole_in=None):
    """`text` whole when its UTF-8 form has at most `limit` bytes, else its beginning up to
    there with a note of how much was cut and, when `whole_in` names it, where the whole text
    is."""
    data = text.encode("utf-8", "backslashreplace")
    if len(data) <= limit:
        return text
    head = data[:limit].decode("utf-8", "ignore")
    return head + CUT_NOTE.format(len(data) - len(head.encode("utf-8")),
                                  WHOLE_IN % whole_in if whole_in else "")


def cut_texts(value, limit, whole_in=None):
    """`value` with each text cut by cut_text: the value itself when it is a text, else its
    members (keys included) and the members of those, two levels down. What lies deeper, and
    a container with more members than a reply can hold, is kept as it is; so is `value`
    itself (the same object) when nothing in it is cut."""
    return _cut(value, limit, whole_in, 2)


def _cut(value, limit, whole_in, levels):
    if isinstance(value, str):
        return cut_text(value, limit, whole_in)
    if levels == 0 or not isinstance(value, (list, dict)) or _too_many(value):
        return value
    if _longest_text(value, levels) * _MOST_BYTES <= limit:
        return value
    members = value.values() if isinstance(value, dict) else value
    cut = [_cut(v, limit, whole_in, levels - 1) if isinstance(v, (str, list, dict)) else v
           for v in members]
    same = all(map(operator.is_, cut, members))
    if isinstance(value, list):
        return value if same else cut
    keys = [cut_text(k, limit, whole_in) for k in value]
    return value if same and all(map(operator.is_, keys, value)) else dict(zip(keys, cut))


def _longest_text(value, levels):
    """The length of the longest text among the members and keys of the container `value`
    and, `levels` levels down, of the containers among them."""
    longest = 0
    for depth, (values, _, dicts) in enumerate(levels_of(value, levels + 1)):
        texts = itertools.compress(values, map(operator.is_, map(type, values),
                                               itertools.repeat(str)))
        if depth < levels:
            texts = itertools.chain(texts, itertools.chain.from_iterable(dicts))
        longest = max(longest, max(map(len, texts), default=0))
    return longest


def _too_many(container):
    """Whether `container` has more members than a reply can hold, whatever is cut: an element
    takes two bytes at least (a comma), an object's member five (`"":0,`)."""
    return len(container) * (5 if isinstance(container, dict) else 2) > REPLY_LIMIT


def _value_size(value, level, limit, layout):
    """What `value`, standing at nesting `level` of a document, takes in a reply as `layout`
    writes it, measured without writing it so: its bytes and the containers it indents, or
    None when either is more than `limit` (a pair as well). Raises ValueError for a number
    that JSON cannot carry."""
    size = compact_size(value, limit[0])
    if size is None:
        return None
    added, indented = layout.indentation(value, level)
    return _within((size + added, indented), limit)


def _within(size, limit):
    return size if size[0] <= limit[0] and size[1] <= limit[1] else None


def _run_cost(level, layout):
    """The cost for fit_entries of runs of the entries of a list that stands at nesting `level`
    of a document as `layout` writes it: the _value_size of the run as a list. When a run does
    not fit, each of its entries is measured apart, once: the shorter runs tried after it are
    counted from those sizes and not written again, however large an entry is."""
    known = {}  # the id of an entry measured apart: the entry and its compact size

    def cost(items, limit):
        sizes = list(map(known.get, map(id, items))) if known else [None]
        if None not in sizes:
            size = sum(size for _, size in sizes) + len(items) + 1  # commas and brackets
            added, indented = layout.indentation(items, level)
            return _within((size + added, indented), limit)
        size = _value_size(items, level, limit, layout)
        if size is None and len(items) > 1:
            known.update((id(item), (item, compact_size(item))) for item in items)
        return size

    return cost


def fit_document(document, keys, budget, layout, failed_first, whole_in=None):
    """`document` (a JSON object) as `layout` writes it, in at most `budget` bytes of a reply
    and CONTAINER_LIMIT indented containers: its texts cut by cut_texts (naming `whole_in`), and
    the list of entries at the path of members `keys` fitted by fit_entries, those that have
    not passed first when `failed_first`. Sizes are measured by _value_size, and the text is
    written once. Gives the text, or None when the rest of the document does not fit, the number
    of entries left out, and how many entries there are. Raises ValueError for a number that
    JSON cannot carry."""
    limit = (budget, CONTAINER_LIMIT)
    entries = document
    for key in keys:
        entries = entries.get(key) if isinstance(entries, dict) else None
    if not isinstance(entries, list):
        document = cut_texts(document, TEXT_LIMIT, whole_in)
        if _value_size(document, 0, limit, layout) is None:
            return None, 0, 0
        return _written(document, budget, layout), 0, 0
    frame = cut_texts(_replaced(document, keys, []), TEXT_LIMIT, whole_in)
    frame_size = _value_size(frame, 0, limit, layout)
    if frame_size is None:
        return None, 0, len(entries)
    if failed_first:
        groups = [[i for i, e in enumerate(entries) if not _passed(e)],
                  [i for i, e in enumerate(entries) if _passed(e)]]
    else:
        groups = [range(len(entries))]
    fitted, left_out = fit_entries(entries, groups, _less(limit, frame_size),
                                   _run_cost(len(keys), layout))
    return _written(_replaced(frame, keys, fitted), budget, layout), left_out, len(entries)


def _written(document, budget, layout):
    """`document` as `layout` writes it, or None when that takes more than `budget` bytes of a
    reply."""
    text = layout.document(document, budget)
    return text if written_size(text, budget) is not None else None


def _less(budget, size):
    return budget[0] - size[0], budget[1] - size[1]


def _replaced(document, keys, value):
    """A copy of `document` with the member at the path `keys` set to `value`; the objects
    along the path are copied, nothing else."""
    copy = dict(document)
    copy[keys[0]] = value if len(keys) == 1 else _replaced(document[keys[0]], keys[1:], value)
    return copy


def fit_entries(entries, groups, budget, cost):
    """The entries (rows or failures) that fit in `budget` (the bytes of a reply they may take
    and the containers it may still indent), in their order, and the number left out. `groups`
    are lists of indices of `entries`, taken one after the other; `cost(items, limit)` gives
    what the list `items` takes in the reply (bytes, containers), or None when either is more
    than `limit`. In each group the entries are taken in order, each with its texts cut to
    TEXT_LIMIT, or to SHORT_TEXT_LIMIT when it does not fit so; the first that does not fit even
    so is left out with the rest of its group. The cut texts of an entry that has not passed
    name the failure report as the place of the whole texts."""
    runs = []
    for group in groups:
        budget = _fit_group(entries, group, budget, cost, runs)
    runs.sort(key=lambda run: run[0][0])
    left_out = len(entries) - sum(len(indices) for indices, _ in runs)
    if all(run[0][-1] < after[0][0] for run, after in zip(runs, runs[1:])):
        return list(itertools.chain.from_iterable(items for _, items in runs)), left_out
    kept = dict(itertools.chain.from_iterable(itertools.starmap(zip, runs)))
    return list(map(kept.__getitem__, sorted(kept))), left_out


def _fit_group(entries, group, budget, cost, runs):
    """Takes the entries of `group` into `runs`, as the indices and the entries of each run
    taken, while they fit; returns the budget left."""
    start = 0
    step = 1  # entries tried at once: a run that holds no long text is taken whole
    while start < len(group):
        run = group[start:start + step]
        items = list(map(entries.__getitem__, run))
        if len(run) > 1:
            size = cost(items, (min(budget[0], TEXT_LIMIT), budget[1]))
            if size is None:
                step //= 2
                continue
        else:
            items, size = _fit_one(items[0], budget, cost)
            if items is None:
                return budget
        runs.append((run, items))
        budget = _less(budget, size)
        start += len(run)
        # Aim the next run at half the text limit, from what this one took per entry.
        step = max(1, len(run) * TEXT_LIMIT // (2 * max(size[0], 1)))
    return budget


def _fit_one(entry, budget, cost):
    """([entry] as it fits, its cost), or (None, None) when it does not fit even cut."""
    size = cost([entry], budget)
    if size is not None and size[0] <= TEXT_LIMIT:
        return [entry], size  # no text in it is longer than TEXT_LIMIT
    whole_in = None if _passed(entry) else REPORT_FILE
    short = cut_texts(entry, SHORT_TEXT_LIMIT, whole_in)
    if short is entry:  # no text is that long, so none is cut at either limit
        return ([entry], size) if size is not None else (None, None)
    for cut in (cut_texts(entry, TEXT_LIMIT, whole_in), short):
        if cut is not entry:
            size = cost([cut], budget)
        if size is not None:
            return [cut], size
    return None, None


def _passed(entry):
    return isinstance(entry, dict) and entry.get("passed") is True

