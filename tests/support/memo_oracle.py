"""What a repair did to a memo file, judged against intact copies of the files.

Reads record manager files (SQLite underneath) directly, record by record, so
that a damaged file still yields every record that can be read. Knows the
layout of `recmgr sample` files: a note's id, key 0, is its bytes 0-3; a memo
record's pointer is its bytes 0-3.
"""

import sqlite3


# What repoint says after a failed Close when the counts it wrote may take
# in changes that the memo file lost: a run in place cannot tell how many it
# holds, and a journaled one that could not read the file back neither.
COUNTS_NOT_HELD = ("how many cannot be told", "could not be read back")


def read_records(path, positions=()):
    """{position: bytes} of a file's records; None for a position of `positions`
    that cannot be read (a damaged page). A file that cannot be read at all
    gives {position: None} for every one of `positions`."""
    records = {}
    try:
        db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    except sqlite3.Error:
        return {p: None for p in positions}
    try:
        try:
            for pos, data in db.execute("SELECT pos, data FROM records ORDER BY pos"):
                records[pos] = data if isinstance(data, bytes) else None
            return records
        except sqlite3.Error:
            pass
        for pos in positions:
            try:
                row = db.execute("SELECT data FROM records WHERE pos = ?", (pos,)).fetchone()
                if row is not None:
                    records[pos] = row[0] if isinstance(row[0], bytes) else None
            except sqlite3.Error:
                records[pos] = None
        return records
    finally:
        db.close()


def new_positions(old_notes, new_notes):
    """{old position: new position} of the notes that are in both note files,
    matched by id."""
    by_id = {data[:4]: pos for pos, data in new_notes.items()}
    return {pos: by_id[data[:4]] for pos, data in old_notes.items() if data[:4] in by_id}


class Verdict:
    def __init__(self):
        self.changed = 0  # memo records whose bytes changed, deleted ones included
        self.owned_deleted = 0  # deleted, though their owner is in the old note file
        self.misattached = 0  # pointer changed to anything but its owner's new position
        self.unreadable = 0  # could not be read after the run, nor judged

    def sound(self):
        return self.owned_deleted == 0 and self.misattached == 0

    def __repr__(self):
        return (f"changed {self.changed}, owned deleted {self.owned_deleted}, "
                f"misattached {self.misattached}, unreadable {self.unreadable}")


def judge(intact_old, intact_new, intact_memo, memo_before, memo_after):
    """The verdict on a run that turned `memo_before` into `memo_after` (both
    {position: bytes or None}), by the intact files' owners."""
    moves = new_positions(intact_old, intact_new)
    verdict = Verdict()
    for pos, intact in intact_memo.items():
        if pos not in memo_before:
            continue  # gone with the damage, before the run
        before = memo_before[pos]
        before = intact if before is None else before
        if pos not in memo_after:
            verdict.changed += 1
            owner = int.from_bytes(intact[:4], "little")
            if owner in intact_old:
                verdict.owned_deleted += 1
            continue
        after = memo_after[pos]
        if after is None:
            verdict.unreadable += 1
            continue
        if after == before or (pos in memo_before and memo_before[pos] is None):
            continue
        verdict.changed += 1
        owner = int.from_bytes(intact[:4], "little")
        if after[4:] != before[4:] or moves.get(owner) != int.from_bytes(after[:4], "little"):
            verdict.misattached += 1
    return verdict
