"""What scripts see of the module beside the agent: its integer constants
in order and the read-only identifiers of "cvar"."""

CONSTANTS = [
    ("_FOR_TESTBED", 1), ("SV_PXFMT_RGB24", 0), ("SV_PXFMT_RGB32", 1), ("AL_MODE_DEFAULT", 0),
    ("AL_MODE_EXTREME", 1), ("DISPLAY_MODE_NORMAL", 0), ("DISPLAY_MODE_SPLIT_LEFT", 1),
    ("DISPLAY_MODE_SPLIT_RIGHT", 2), ("EXPORT_OK", 0), ("EXPORT_NO_SPACE", 1), ("EXPORT_FAIL", 2),
    ("cvar", None),
    ("FR_UnTag", 0), ("FR_TagAsPerson", 1), ("FR_TagAsOthers", 2), ("FR_TagAsNotAFace", 3),
    ("FR_Conf_High", 0), ("FR_Conf_Medium", 1), ("FR_Conf_Low", 2),
    ("FR_Group_Normal", 0), ("FR_UnGroup", 1), ("FR_UnImportant", 2),
    ("FR_Search_Label", 0), ("FR_Search_Similar", 1), ("FR_Search_Cross_Similar", 2),
    ("FR_GroupAll", 0), ("FR_Grouped", 1), ("FR_UnGrouped", 2), ("FR_OthersGroup", 3), ("FR_NotAFaceGroup", 4),
    ("FR_BatchGroup", 5), ("FR_FindPerson", 6), ("FR_FolderBase", 7), ("FR_CurrentAnalysis", 8),
    ("FR_CMD_ANALYZE_FINISH", 32882), ("FR_CMD_ANALYZE_ABORT", 32883), ("FR_CMD_ANALYZE_TERMINATE_DISK_FULL", 32884),
    ("FR_CMD_ANALYZE_TERMINATE_NO_ENOUGH_MEMORY", 32885), ("FR_CMD_ANALYZE_TERMINATE_DATABASE_ERROR", 32886),
    ("FR_CMD_FINDPERSON_FINISH", 32887),
]

CLSID = "bb ad db 7c 00 00 00 00 e6 a1 40 47 ac 90 38 cc cc d4 bc 23 00 00 00 00"
IID = "0c 21 6a a9 00 00 00 00 e3 59 6b 4e b6 ea 62 c5 72 6f a5 5a 00 00 00 00"


def test_constants_in_order(tree):
    out, _ = tree(selvan=None)("""
        print([(k, v if type(v) is int else None) for k, v in vars(po).items()
               if type(v) is int or k == "cvar"])
    """)
    assert eval(out) == CONSTANTS


def test_identifiers_read_only(tree):
    out, _ = tree(selvan=None)("""
        def view(p):
            return bytes((ctypes.c_ubyte * 24).from_address(int(p))).hex(" ")
        print(view(po.cvar.CLSID_FaceRecog))
        print(view(po.cvar.IID_IFaceRecog))
        for name in ("CLSID_FaceRecog", "IID_IFaceRecog"):
            try:
                setattr(po.cvar, name, po.cvar.IID_IFaceRecog)
            except AttributeError as e:
                print(e)
        print(view(po.cvar.CLSID_FaceRecog))
        print("GUID *" in repr(po.cvar.CLSID_FaceRecog))
    """)
    assert out.splitlines() == [CLSID, IID, "Variable CLSID_FaceRecog is read-only.",
                                "Variable IID_IFaceRecog is read-only.", CLSID, "True"]
