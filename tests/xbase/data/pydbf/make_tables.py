#!/usr/bin/python3
"""Writes the small tables in this folder with Debian's python3-dbf, as
another dBASE program would: a dBASE III table and a FoxPro table, each with
every field type the engine knows, a deleted row, memos and text with
characters outside ASCII stored in code page 437.  Run from this folder.

py_oem.dbf holds text that only code page 437 has (line drawing, Greek
letters, mathematical signs: code page 1252 shows them as lookalikes) and
rows with empty values, which python3-dbf stores as blanks, '?' for a
logical.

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

# Text with characters that code page 1252 lacks, and empty values.
t = dbf.Table('py_oem.dbf', 'NAME C(12); QTY N(5,0); PRICE N(8,2); ACTIVE L; BORN D', dbf_type='db3',
              codepage='cp437')
t.open(dbf.READ_WRITE)
t.append(('\u250c\u2500\u2510 \u03b1\u0393\u03c0\u03a3', None, None, None, None))
t.append(('\u2502x\u2502 \u2264 \u00b1', 7, 1.5, True, datetime.date(1940, 3, 15)))
t.close()
