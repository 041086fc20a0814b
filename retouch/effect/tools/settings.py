"""The setting classes of the retouch core and the record fields they carry,
read by generate.py, which checks every record field against
definitions/settings/records.py and writes each family's <Family>SettingFields.h
(the table the setting operations walk) and the setting tests' case list.
Each family writes its rows in its own table
(definitions/settings/effects/<family>.py, SETTINGS); this list takes them
in, family after family.

A class is written as

    S(class_name, header, record=record_name, within=member,
      fields='''member_or_path[=record_path][~N][!]  ...''', make=args)

- record: the record (records.py name) the class is made from; None for a
  table of a class or record without one (its paths are the class's own).
- within: a member of the class that holds the values (a record kept
  whole): every setting path is taken inside it.
- a field is * (every field of the record but the reserved bytes), NAME
  (the same name on the record), SET=REC (dotted paths
  both), or SET= (the class carries it without a record field);
  ~N compares within 1/N; a leading - copies without comparing; a trailing
  ! leaves the field out of the data key (the comparison the effect-data
  pool makes before rebuilding a setting's data), for settings whose data
  depend on fewer values than their pixels do. A record-typed field is
  copied whole and compared field by field (by the record's eq list when it
  has one).
- of: a table of some values of another type (the feature points a face
  setting compares, one kind of a list's entries): its name is a name of
  its own (declared in namespace settingfields), its paths start from this
  type, and the code walks it by that name (SameValuesAs<Name>,
  PutRecordAs<Name>, TakeRecordAs<Name>).
- make: the constructor arguments the setting test builds the class with
  (default: none).
- note: why a field is left out of the comparison.

Every compared field of a class must change the class's IsEqual answer, and
every field left out must not: the setting test holds each class to its row.
"""

import effects  # noqa: E402  (definitions/settings/effects, on the path generate.py sets)

SETTINGS = [s for family in effects.FAMILIES for s in effects.settings(family)]
