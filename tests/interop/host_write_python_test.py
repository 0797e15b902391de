#!/usr/bin/python3
"""A table written by a host through the library's exports (called here
through ctypes, as a C host would call them), read back by Debian's
python3-dbf as an independent reader, and its index file checked by `xdb check`.

python3-dbf reads tables without memo files of this dialect only (it refuses
version byte 0x8B), so this table has none; the memo side is read by
dbffile (host_write_dbffile_test.js).

Usage: host_write_python_test.py LIBXDB XDB
"""
import ctypes
import datetime
import os
import subprocess
import sys
import tempfile
import unittest

import dbf  # python3-dbf; a missing module fails the test run

LIBXDB = None
XDB = None


class XdbField(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("type", ctypes.c_uint32),
                ("width", ctypes.c_uint32), ("decimals", ctypes.c_uint32)]


class TagDef(ctypes.Structure):
    _fields_ = [("tagName", ctypes.c_char_p), ("keyLength", ctypes.c_int32),
                ("keyFieldCount", ctypes.c_int32),
                ("keyFields", ctypes.POINTER(ctypes.POINTER(XdbField)))]


# name, type, width, decimals
FIELDS = [("NAME", "C", 20, 0), ("AMOUNT", "N", 10, 2), ("HIRED", "D", 8, 0),
          ("ACTIVE", "L", 1, 0), ("COUNT", "T", 20, 0)]

# (NAME, AMOUNT, HIRED, ACTIVE, COUNT), as written
PEOPLE = [
    ("Ann Smith", 12.5, "20240301", b"T", 3),
    ("Bob Jones", -3.0, "19991231", b"F", -42),
    ("Cy Young", 9999999.99, "20000229", b"T", 0),
]


def check(status, what):
    if status < 0:
        raise AssertionError("%s failed (%d)" % (what, status))
    return status


class HostWriteTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.lib = ctypes.CDLL(LIBXDB)
        check(self.lib.XDBInitXbase(0), "init")
        self.addCleanup(self.lib.XDBTermXbase, 0)

    def test_table_written_through_the_exports_reads_in_python_dbf(self):
        lib = self.lib
        table = os.path.join(self.dir.name, "people.dbf").encode()
        fields = [XdbField(n.encode(), ord(t), w, d) for n, t, w, d in FIELDS]
        field_ptrs = (ctypes.POINTER(XdbField) * len(fields))(
            *[ctypes.pointer(f) for f in fields])
        key = (ctypes.POINTER(XdbField) * 1)(ctypes.pointer(fields[0]))
        tag = TagDef(b"BYNAME", 20, 1, key)
        tags = (ctypes.POINTER(TagDef) * 1)(ctypes.pointer(tag))
        check(lib.XDBCreateTableNIndex(table, len(fields), field_ptrs, None,
                                       1, tags, 0), "create")
        handles = [ctypes.c_int32(-1) for _ in range(4)]
        check(lib.XDBOpenForWriteAndRead(
            table, None, None, b"BYNAME", *[ctypes.byref(h) for h in handles],
            -1, 0), "open")
        t, memo, index, tag_handle = handles
        for name, amount, hired, active, count in PEOPLE:
            amount_value = ctypes.c_double(amount)
            count_value = ctypes.c_double(count)
            check(lib.XDBPutFieldData(t, memo, name.encode(), ord("C"), 0,
                                      None, None), "put NAME")
            check(lib.XDBPutFieldData(t, memo, ctypes.byref(amount_value),
                                      ord("N"), 1, None, None), "put AMOUNT")
            check(lib.XDBPutFieldData(t, memo, hired.encode(), ord("D"), 0,
                                      b"HIRED", None), "put HIRED")
            check(lib.XDBPutFieldData(t, memo, active, ord("L"), 3, None,
                                      None), "put ACTIVE")
            check(lib.XDBPutFieldData(t, memo, ctypes.byref(count_value),
                                      ord("N"), 4, None, None), "put COUNT")
            record = ctypes.c_uint32(0)
            check(lib.XDBInsertRecordAndTag(t, None, ctypes.byref(record), 0,
                                            tag_handle, 0), "append")
        # Bob is deleted, with his key.
        record = ctypes.c_uint32(2)
        check(lib.XDBDeleteRecord(ctypes.byref(t), ctypes.byref(tag_handle),
                                  b"Bob Jones", ctypes.byref(record), 0),
              "delete")
        check(lib.XDBCloseDataFile(*[ctypes.byref(h) for h in
                                     (t, index, memo, tag_handle)], 0),
              "close")

        read = dbf.Table(table.decode())
        read.open()
        try:
            self.assertEqual(len(read), len(PEOPLE))
            for n, (record, person) in enumerate(zip(read, PEOPLE)):
                name, amount, hired, active, count = person
                self.assertEqual(dbf.is_deleted(record), n == 1)
                self.assertEqual(record.name.rstrip(), name)
                self.assertEqual(record.amount, amount)
                self.assertEqual(record.hired,
                                 datetime.datetime.strptime(hired,
                                                            "%Y%m%d").date())
                self.assertEqual(record.active, active == b"T")
                self.assertEqual(record.count, count)
        finally:
            read.close()

        result = subprocess.run([XDB, "check", table.decode()],
                                capture_output=True)
        self.assertEqual(result.returncode, 0,
                         (result.stdout + result.stderr).decode())


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    LIBXDB, XDB = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
