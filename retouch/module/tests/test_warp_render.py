"""Warps and the lens correction from a script: mesh data reach the picture's
warping container, which answers the mesh calls; mesh, liquify and lens
records render through the bridge and move pixels."""

from conftest import render_picture

PY_SET_LENS_CORRECTION = 24
PY_SET_MESH = 135
PY_SET_MESH_DATA = 136
PY_SET_WARP = 137
PY_SET_WARP_POINT = 138
MESHMODE_REGULAR_UPDATE = 0x11
LIQUIFY_WARP = 0
E_INVALIDARG = -2147024809
W, H = 100, 80


def picture():
    # A ramp in both directions, so any displacement changes a pixel.
    return bytes(v for y in range(H) for x in range(W)
                 for v in ((2 * x) % 256, (3 * y) % 256, (x + y) % 256, 255))


def mesh_record(mesh_id, points):
    return (0, MESHMODE_REGULAR_UPDATE, mesh_id, 3, 3, 5, tuple(points))


def pixel(data, x, y):
    i = (y * W + x) * 4
    return data[i:i + 4]


def changed(a, b):
    return sum(1 for x in range(W) for y in range(H) if pixel(a, x, y) != pixel(b, x, y))


def test_mesh_calls_answer_from_the_stored_mesh(rb, buffers, bridge):
    src, reg = buffers.make(W, H, 4, picture()), buffers.make(W, H, 4, picture())
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {}, reg) == 0
    # No stored mesh: an even grid over the picture.
    grid = rb.PyRetouchBridge_Mesh_QueryMeshTable(bridge, 1, {"MeshId": 3, "MeshRow": 3, "MeshCol": 3})
    assert set(grid["MeshQueryPts"]) == {(x, y) for x in (0, 50, 99) for y in (0, 40, 79)}
    assert rb.PyRetouchBridge_Image_AddEffectInfo(
        bridge, 1, 2, PY_SET_MESH_DATA, mesh_record(3, [(50, 40, 56, 35)])) == 0
    table = rb.PyRetouchBridge_Mesh_QueryMeshTable(bridge, 1, {"MeshId": 3, "MeshRow": 4, "MeshCol": 4})
    assert (table["MeshId"], table["MeshRow"], table["MeshCol"]) == (3, 3, 3)
    assert len(table["MeshQueryPts"]) == 9
    assert table["MeshQueryPts"][(50, 40)] == [(1, 1), (56, 35)]
    assert table["MeshQueryPts"][(99, 79)] == [(2, 2), (99, 79)]
    # Too small a table: refused, and the script's own table comes back.
    small = rb.PyRetouchBridge_Mesh_QueryMeshTable(bridge, 1, {"MeshId": 3, "MeshRow": 2, "MeshCol": 2})
    assert (small["MeshRow"], small["MeshCol"]) == (2, 2)
    assert small["MeshQueryPts"] == {(0, 0): [(1, 1), (0, 0)]}
    # A corner dragged away snaps back; a point far from the mesh lines may be added.
    corner = rb.PyRetouchBridge_Mesh_QueryValidMeshPoint(
        bridge, 1, {"MeshId": 3, "MeshRadius": 5, "MeshPtXY": (0, 0, 10, 12)})
    assert corner == {"MeshPtXY": (0, 0, 0, 0)}
    assert rb.PyRetouchBridge_Mesh_IsEnableAddMeshPoint(
        bridge, 1, {"MeshId": 3, "MeshRadius": 5, "MeshPtXY": (25, 20, 25, 20)}) is True
    assert rb.PyRetouchBridge_Mesh_IsEnableAddMeshPoint(
        bridge, 1, {"MeshId": 3, "MeshRadius": 5, "MeshPtXY": (50, 40, 51, 40)}) is False
    # An image that was never set: the point comes back as given.
    assert rb.PyRetouchBridge_Mesh_QueryValidMeshPoint(
        bridge, 9, {"MeshId": 3, "MeshPtXY": (1, 2, 3, 4)}) == {"MeshPtXY": (1, 2, 3, 4)}
    buffers.release(src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_a_mesh_render_moves_the_middle_and_keeps_the_corners(rb, buffers, bridge):
    info = (PY_SET_MESH_DATA, mesh_record(3, [(50, 40, 58, 34)]))
    out = render_picture(rb, buffers, bridge, 1, picture(), W, H,
                         [(PY_SET_MESH, {"TupMeshWarpSetting": (3,)})], info)
    before = picture()
    assert pixel(out, 58, 34) != pixel(before, 58, 34)
    for x, y in ((0, 0), (W - 1, 0), (0, H - 1), (W - 1, H - 1)):
        assert pixel(out, x, y) == pixel(before, x, y), (x, y)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_a_liquify_stroke_renders(rb, buffers, bridge):
    dabs = [(0, (0, 4, (30.0 + 4 * i, 40.0), 12.0, 100.0, 0, 0, int(i == 0), LIQUIFY_WARP)) for i in range(4)]
    out = render_picture(rb, buffers, bridge, 1, picture(), W, H,
                         [(PY_SET_WARP, {"TupMeshWarpSetting": (4, -1)})], (PY_SET_WARP_POINT, dabs))
    before = picture()
    assert changed(out, before) > 20
    assert pixel(out, W - 1, 0) == pixel(before, W - 1, 0), "far from the stroke"
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_a_lens_render_bends_the_border_and_keeps_the_centre(rb, buffers, bridge):
    out = render_picture(rb, buffers, bridge, 1, picture(), W, H, [(PY_SET_LENS_CORRECTION, {"LCDist": 40})])
    before = picture()
    assert changed(out, before) > W * H // 4
    centre = pixel(out, W // 2, H // 2)
    assert max(abs(a - b) for a, b in zip(centre, pixel(before, W // 2, H // 2))) <= 2
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


def test_lens_profile_rows_as_tuples_or_lists_alike_and_other_forms_refused(rb, buffers, bridge):
    # A row: three distortion, three red, three blue and three vignette
    # coefficients, then the four weights.
    row = (0.08,) + (0.0,) * 11 + (1.0,) * 4
    empty = (0.0,) * 12 + (0.5,) * 4
    tuples = render_picture(rb, buffers, bridge, 1, picture(), W, H,
                            [(PY_SET_LENS_CORRECTION, {"LCPrf1": row, "LCPrf2": empty})])
    assert changed(tuples, picture()) > W * H // 4
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    lists = render_picture(rb, buffers, bridge, 1, picture(), W, H,
                           [(PY_SET_LENS_CORRECTION, {"LCPrf1": list(row), "LCPrf2": list(empty)})])
    assert lists == tuples
    # A row of another length or form is refused with the push, not skipped.
    for bad in (row[:15], list(row) + [0.0], "row", {}, 1.0):
        assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, PY_SET_LENS_CORRECTION, {"LCPrf1": bad}) == E_INVALIDARG
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
