#!/usr/bin/perl
# Writes the small table in this folder with Debian's libdbd-xbase-perl
# (XBase.pm), as another dBASE program would.  Run from this folder.
#
# perl_dates.dbf: NAME C8, BORN D8.  XBase.pm stores an empty text as a
# date partly blank ("       0"), no value (undef) as blanks.
use strict;
use warnings;
use XBase;

unlink "perl_dates.dbf";
my $t = XBase->create("name" => "perl_dates.dbf", "field_names" => ["NAME", "BORN"],
                      "field_types" => ["C", "D"], "field_lengths" => [8, 8],
                      "field_decimals" => [0, 0]) or die XBase->errstr;
$t->set_record(0, "empty", "");
$t->set_record(1, "dated", "19400315");
$t->set_record(2, "none", undef);
$t->close;
