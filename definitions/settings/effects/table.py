"""The rows of an effect family's table (effects/<family>.py).

A family's table holds, each in one place:

    RECORDS     R rows: the setting records the family's effects are made
                from (records.py places each in its shared header)
    SETTINGS    S rows: the family's setting classes and the record fields
                they carry (retouch/effect/tools/generate.py)
    READS       the script keys the converters read into record fields
                (retouch/module/tools/generate.py)
    CONVERTERS  C rows: the family's script tasks and their converters

The row kinds are described where they are defined: R in records.py, S in
retouch/effect/tools/settings.py, READS and C below.
"""


class R:
    """A setting record; see records.py for its fields and options."""

    def __init__(self, name, tag=None, ctor=False, fields="", base=None,
                 info_type=None, clears=(), eq=None, ne=False, zero_query=None,
                 immutable=(), note=""):
        self.name = name
        self.tag = tag
        self.ctor = ctor
        self.fields = fields
        self.base = base
        self.info_type = info_type
        self.clears = tuple(clears)
        self.eq = eq
        self.ne = ne
        self.zero_query = zero_query
        self.immutable = tuple(immutable)
        self.note = note

    @property
    def native(self):
        return self.tag or self.name


class S:
    """A setting class and its record fields; see
    retouch/effect/tools/settings.py. In a family's table the family is the
    table's own."""

    def __init__(self, name, header, record=None, within=None, fields="", make="", note="",
                 test=True, of=None, family=None):
        self.name = name
        self.of = of
        self.family = family
        self.header = header
        self.record = record
        self.within = within
        self.fields = fields.split()
        self.make = make
        self.note = note
        self.test = test


# READS rows are (block, record, rows): the keys one Read<block>Fields
# reads into the record, in reading order. A row is (reader, key, field):
# "key" reads one value, "items" a tuple of exactly the field's length,
# "tuple" a tuple into the listed fields, "slot" one value into element i of
# an array field (the block's reader then takes the entry index i).


class C:
    """A script task: its identifier, the core function it runs and its
    converter.

    A converter that is a field-by-field copy is generated: it reads the
    block `reads` into the task record's member `slot` and then stores each
    (field, C++ value) of `sets` and writes each (format, fields) of `logs`
    as a debug line of those fields' values. A converter with logic of its own names
    the source file that holds it (`by_hand`); its blocks of READS are still
    generated for it to call. `converter` None: the task has no converter
    and its push answers E_NOTIMPL."""

    def __init__(self, task, function, converter, slot=None, reads=None, sets=(), logs=(), by_hand=None):
        self.task = task
        self.function = function
        self.converter = converter
        self.slot = slot
        self.reads = reads
        self.sets = tuple(sets)
        self.logs = tuple(logs)
        self.by_hand = by_hand
        if converter and not by_hand and not (slot and reads):
            raise SystemExit("%s: a generated converter needs its slot and its reads" % converter)
        if by_hand and (slot or sets or logs):
            raise SystemExit("%s: a converter written by hand takes no slot, sets or logs" % converter)

    @property
    def generated(self):
        return self.converter is not None and self.by_hand is None


# Field lines more than one record carries.
KEYS46 = """
    int nMaskType[23*2]   // mask kind of each entry
    int nMaskID[23*2]     // mask identifier of each entry
    int nCount                        // entries in use from the front, 0..46
"""
RESERVED = "    BYTE bReserved[16]\n"
