#!/usr/bin/python3
"""Tables checked against Debian's python3-dbf, used as an independent reader
and writer: what xdb writes reads back the same through it, and what it
writes reads back the same through xdb.

Usage: python_dbf_test.py XDB
"""
import datetime
import json
import os
import subprocess
import sys
import tempfile
import unittest

import dbf  # python3-dbf; a missing module fails the test run

XDB = None

# name, xdb field, python3-dbf field
FIELDS = [
    ("NAME", "NAME:C:20", "name C(20)"),
    ("AMOUNT", "AMOUNT:N:10:2", "amount N(10,2)"),
    ("COUNT", "COUNT:N:5", "count N(5,0)"),
    ("RATE", "RATE:F:12:4", None),
    ("HIRED", "HIRED:D", "hired D"),
    ("ACTIVE", "ACTIVE:L", "active L"),
]

# (values by field name, deleted); None is a blank field.
RECORDS = [
    ({"NAME": "Ann Smith", "AMOUNT": 12.5, "COUNT": 3, "RATE": 0.125,
      "HIRED": datetime.date(2024, 3, 1), "ACTIVE": True}, False),
    ({"NAME": 'Bob, "the" builder', "AMOUNT": -3.0, "COUNT": -42,
      "RATE": -1.5, "HIRED": datetime.date(1999, 12, 31), "ACTIVE": False},
     True),
    ({"NAME": "Cy", "AMOUNT": None, "COUNT": None, "RATE": None,
      "HIRED": None, "ACTIVE": None}, False),
    ({"NAME": "  leading blanks", "AMOUNT": 9999999.99, "COUNT": 0,
      "RATE": 1234567.1234, "HIRED": datetime.date(2000, 2, 29),
      "ACTIVE": True}, True),
]

MEMOS = [
    "hello\r\nworld",
    "",
    "x" * 1500 + "\r\nend",
    "a, \"quoted\" memo",
]


def xdb(*args, check=True):
    result = subprocess.run([XDB] + list(args), capture_output=True)
    if check and result.returncode != 0:
        raise AssertionError("xdb %s failed (%d): %s" % (
            " ".join(args), result.returncode, result.stderr.decode()))
    return result


def xdb_json(path):
    return json.loads(xdb("list", "--format", "json", path).stdout)


def as_text(value):
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


def from_json(field, value):
    """A value of xdb's JSON listing as python3-dbf gives it."""
    if value is not None and field == "HIRED":
        return datetime.date.fromisoformat(value)
    return value


class PythonDbfTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_xdb_tables_read_through_python_dbf(self):
        table = self.path("people.dbf")
        xdb("create", table, *[f[1] for f in FIELDS])
        for values, _ in RECORDS:
            xdb("append", table, *["%s=%s" % (k, as_text(v))
                                   for k, v in values.items() if v is not None])
        xdb("delete", table,
            *[str(n + 1) for n, (_, deleted) in enumerate(RECORDS) if deleted])

        read = dbf.Table(table)
        read.open()
        try:
            self.assertEqual(len(read), len(RECORDS))
            for record, (values, deleted) in zip(read, RECORDS):
                self.assertEqual(dbf.is_deleted(record), deleted)
                for name, _, _ in FIELDS:
                    got = record[name.lower()]
                    if isinstance(got, str):
                        got = got.rstrip()
                    self.assertEqual(got, values[name], name)
        finally:
            read.close()

        # xdb reads its own table the same way.
        listed = xdb_json(table)
        for row, (values, deleted) in zip(listed, RECORDS):
            self.assertEqual(row["_deleted"], deleted)
            for name, _, _ in FIELDS:
                self.assertEqual(from_json(name, row[name]), values[name])

    def write_python_table(self, path, with_memo):
        layout = "; ".join(f[2] for f in FIELDS if f[2] is not None)
        if with_memo:
            layout += "; notes M"
        table = dbf.Table(path, layout, dbf_type="db3")
        table.open(mode=dbf.READ_WRITE)
        try:
            for n, (values, deleted) in enumerate(RECORDS):
                row = {k.lower(): v for k, v in values.items()
                       if v is not None and k != "RATE"}
                if with_memo:
                    row["notes"] = MEMOS[n]
                table.append(row)
                if deleted:
                    dbf.delete(table[-1])
        finally:
            table.close()

    def python_reading(self, path):
        """The records as python3-dbf reads its own table back (it writes
        texts without their leading blanks)."""
        table = dbf.Table(path)
        table.open()
        try:
            records = []
            for record in table:
                values = {}
                for name in table.field_names:
                    value = record[name]
                    values[name.upper()] = (value.rstrip()
                                            if isinstance(value, str)
                                            else value)
                records.append((values, dbf.is_deleted(record)))
            return records
        finally:
            table.close()

    def check_listing(self, path, with_memo):
        expected = self.python_reading(path)
        self.assertEqual([d for _, d in expected], [d for _, d in RECORDS])
        self.assertEqual(expected[0][0]["HIRED"], RECORDS[0][0]["HIRED"])
        listed = xdb_json(path)
        self.assertEqual(len(listed), len(expected))
        for row, (values, deleted) in zip(listed, expected):
            self.assertEqual(row["_deleted"], deleted)
            self.assertEqual(sorted(row), sorted(list(values) + ["_deleted"]))
            for name, value in values.items():
                if name != "NOTES":
                    self.assertEqual(from_json(name, row[name]), value, name)
        if with_memo:
            self.assertEqual([row["NOTES"] for row in listed], MEMOS)
            self.assertEqual([v["NOTES"] for v, _ in expected], MEMOS)

    def test_python_dbf_tables_read_through_xdb(self):
        table = self.path("python.dbf")
        self.write_python_table(table, with_memo=False)
        with open(table, "rb") as f:
            self.assertEqual(f.read(1), b"\x03")
        self.check_listing(table, with_memo=False)

    def test_python_dbf_memos_read_through_xdb(self):
        table = self.path("memos.dbf")
        self.write_python_table(table, with_memo=True)
        with open(table, "rb") as f:
            self.assertEqual(f.read(1), b"\x83")
        self.check_listing(table, with_memo=True)
        for n, memo in enumerate(MEMOS):
            out = xdb("memo", table, str(n + 1), "NOTES").stdout
            self.assertEqual(out, memo.encode())


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    XDB = sys.argv[1]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
