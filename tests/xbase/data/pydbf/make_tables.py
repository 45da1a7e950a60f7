#!/usr/bin/python3
"""Writes the small tables in this folder with Debian's python3-dbf, as
another dBASE program would: a dBASE III table and a FoxPro table, each with
every field type the engine knows, a deleted row, memos and text with
characters outside ASCII stored in code page 437.  Run from this folder.

There is no dBASE IV table here: python3-dbf (0.96.5) writes memos only for
the types db3, clp, fp and vfp.  'db4' is refused as an unknown table type,
and its unfinished _Db4Table class (marked non-functional) cannot open a
table and would store FoxPro-style memo blocks in its .dbt file."""
import datetime
import dbf

ROWS = [
    ('M\u00fcller', 12.5, 1234567, datetime.date(2024, 3, 15), True, 'first memo\r\nsecond line'),
    ('Smith', -0.25, -42, datetime.date(1940, 12, 31), False, ''),
    ('Gone', 1.0, 7, None, None, 'deleted row memo'),
    ('\u00c9cole na\u00efve', 99999.99, 0, datetime.date(2000, 2, 29), True, 'x' * 700),
]

def make(name, kind):
    spec = 'NAME C(12); AMOUNT N(8,2); QTY N(9,0); BORN D; ACTIVE L; NOTE M'
    t = dbf.Table(name, spec, dbf_type=kind, codepage='cp437')
    t.open(dbf.READ_WRITE)
    for row in ROWS:
        t.append(row)
    dbf.delete(t[2])
    t.close()

make('py_db3.dbf', 'db3')
make('py_fox.dbf', 'fp')
