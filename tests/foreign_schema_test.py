#!/usr/bin/env python3
"""Files that hold SQL objects the record manager did not create, met by the
real repoint and recmgr: a trigger that undoes or deletes behind the repair's
updates, a view, a table or an index of someone else's, one of the record
manager's own objects changed. Each file is refused before any of its SQL can
run: repoint exits 2 with the memo file byte for byte as it was, and recmgr
check names the object. Dropped, the object no longer stands in the way.

Usage: foreign_schema_test.py REPOINT RECMGR
"""

import hashlib
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

REPOINT = RECMGR = None
FILES = ("notes.old", "notes.new", "memo.dat")

# name, SQL added to memo.dat through SQLite itself, the object recmgr names
CASES = [
    ("a trigger that puts every updated pointer back",
     "CREATE TRIGGER keep_pointer AFTER UPDATE ON records BEGIN "
     "UPDATE records SET data = old.data, k0 = old.k0 WHERE pos = new.pos; END",
     'trigger "keep_pointer"'),
    ("a trigger that deletes every other record",
     "CREATE TRIGGER wipe AFTER UPDATE ON records BEGIN "
     "DELETE FROM records WHERE pos <> new.pos; END",
     'trigger "wipe"'),
    ("a view", "CREATE VIEW everything AS SELECT * FROM records", 'view "everything"'),
    ("a table", "CREATE TABLE notes_of_mine(x)", 'table "notes_of_mine"'),
    ("an index on the records", "CREATE INDEX by_data ON records(data)", 'index "by_data"'),
    ("the key's index made partial",
     "DROP INDEX records_k0; CREATE INDEX records_k0 ON records(k0) WHERE pos > 4096",
     'index "records_k0"'),
    ("a column added to the records", "ALTER TABLE records ADD COLUMN extra DEFAULT 0",
     'table "records"'),
]


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class ForeignSchemaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sample = tempfile.mkdtemp(prefix="repoint-foreign-")
        subprocess.run([RECMGR, "sample", cls.sample, "--notes", "50", "--memos", "500"],
                       check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.sample)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="repoint-foreign-run-")

    def tearDown(self):
        shutil.rmtree(self.work)

    def files_with(self, directory, sql):
        """The sample's files in `directory`, `sql` run on its memo file."""
        directory = os.path.join(self.work, directory)
        os.mkdir(directory)
        for name in FILES:
            shutil.copy(os.path.join(self.sample, name), directory)
        db = sqlite3.connect(os.path.join(directory, "memo.dat"))
        try:
            db.executescript(sql)
        finally:
            db.close()
        return directory

    @staticmethod
    def repoint(directory):
        return subprocess.run([REPOINT, *FILES, "/S"], cwd=directory, capture_output=True,
                              text=True, timeout=120)

    @staticmethod
    def check(directory):
        return subprocess.run([RECMGR, "check", "memo.dat"], cwd=directory, capture_output=True,
                              text=True)

    def test_a_file_with_an_object_of_someone_elses_is_refused_before_its_sql_runs(self):
        for number, (name, sql, named) in enumerate(CASES):
            with self.subTest(name):
                directory = self.files_with(str(number), sql)
                before = sha256(os.path.join(directory, "memo.dat"))
                run = self.repoint(directory)
                self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
                self.assertIn("Unable to Open Files - Status 2", run.stdout)
                self.assertEqual(sha256(os.path.join(directory, "memo.dat")), before,
                                 "the memo file was changed")
                check = self.check(directory)
                self.assertNotEqual(check.returncode, 0, check.stdout)
                self.assertIn(named + " that this record manager did not create", check.stderr)

    def test_with_the_trigger_dropped_the_repair_runs(self):
        directory = self.files_with("dropped", CASES[0][1])
        self.assertEqual(self.repoint(directory).returncode, 2)
        db = sqlite3.connect(os.path.join(directory, "memo.dat"))
        db.execute("DROP TRIGGER keep_pointer")
        db.close()
        self.assertEqual(self.check(directory).returncode, 0)
        run = self.repoint(directory)
        self.assertEqual(run.returncode, 9, run.stdout + run.stderr)


if __name__ == "__main__":
    REPOINT, RECMGR = (os.path.abspath(a) for a in sys.argv[1:3])
    del sys.argv[1:3]
    unittest.main()
