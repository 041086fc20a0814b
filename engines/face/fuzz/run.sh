#!/usr/bin/env bash
# Builds the face family's fuzz targets with clang in the build folder the
# other fuzz scripts share and runs each for a bounded time: the engine's
# own files (face_db_fuzz) from a small face database, a feature cache and
# blob texts made here, and the face regions of XMP packets
# (face_regions_fuzz) from a packet with regions.
#   engines/face/fuzz/run.sh [SECONDS]   (default 30, for each target)
# FUZZ_STEP=build only configures and builds; FUZZ_STEP=run only runs what an
# earlier build step made.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-30}
. "$root/scripts/fuzz-tree.sh"
fuzz_build_step "$root" "$build" face_db_fuzz face_regions_fuzz
db_corpus=$build/fuzz-corpus/face-db
regions_corpus=$build/fuzz-corpus/face-regions
fuzz_fresh_corpus "$db_corpus"
fuzz_fresh_corpus "$regions_corpus"
# Seeds: the first byte picks the reader (0 a blob text, 1 a face database,
# 2 a feature cache), then the file; the region seed is a whole packet.
/usr/bin/python3 - "$db_corpus" "$regions_corpus" "$root/engines/face/engine/FaceSchema.h" <<'PY'
import os, re, sqlite3, sys, tempfile
db_out, regions_out, schema = sys.argv[1], sys.argv[2], open(sys.argv[3]).read()
def database(statements):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, 'f.db')
        con = sqlite3.connect(path)
        for sql in statements:
            con.execute(sql)
        con.commit()
        con.close()
        return open(path, 'rb').read()
text = re.sub(r'"\s*\n\s*"', '', schema)
tables = [t for t in re.findall(r'"(CREATE TABLE SV_\w+ \(.*?\))"', text)]
face_db = database(tables + [
    "INSERT INTO SV_photo (id, folder_id, photo_name, photo_time) VALUES (1, 1, 'a.jpg', 740000)",
    "INSERT INTO SV_face (folder_id, photo_id, face_lbp, num_SIFT_features, face_SIFT) VALUES "
    "(1, 1, 'x\x01\x02abc', 2, 'x\x05\x06')",
    "INSERT INTO SV_tgroup (group_type, min_time, max_time) VALUES (2, 740000, 740100)"])
open(os.path.join(db_out, 'database'), 'wb').write(b'\1' + face_db)
cache = database([
    "CREATE TABLE FC_file (id INTEGER PRIMARY KEY, file_hash TEXT)",
    "CREATE TABLE FC_face (id INTEGER PRIMARY KEY, file_id INTEGER, face_x INTEGER, face_y INTEGER, "
    "face_width INTEGER, face_height INTEGER, face_pose INTEGER, face_neighbor INTEGER, importance INTEGER, "
    "Rface_x INTEGER, Rface_y INTEGER, Rface_width INTEGER, Rface_height INTEGER)",
    "INSERT INTO FC_file (file_hash) VALUES ('0123456789abcdef')",
    "INSERT INTO FC_face (file_id, face_x, face_y, face_width, face_height, face_pose) VALUES (1, 10, 20, 30, 30, 2)"])
open(os.path.join(db_out, 'cache'), 'wb').write(b'\2' + cache)
open(os.path.join(db_out, 'blob'), 'wb').write(b'\0' + b'\x01\x02\x03abc\x01\x01')
packet = ('<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
          '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" '
          'xmlns:MP="http://ns.microsoft.com/photo/1.2/" xmlns:MPRI="http://ns.microsoft.com/photo/1.2/t/RegionInfo#" '
          'xmlns:MPREG="http://ns.microsoft.com/photo/1.2/t/Region#"><MP:RegionInfo rdf:parseType="Resource">'
          '<MPRI:Regions><rdf:Bag><rdf:li rdf:parseType="Resource"><MPREG:Rectangle>0.100000, 0.100000, 0.200000, '
          '0.400000</MPREG:Rectangle><MPREG:PersonDisplayName>Ann</MPREG:PersonDisplayName><MPREG:PersonTagType>1'
          '</MPREG:PersonTagType><MPREG:AlternateProperty>1, 10, 1, 0</MPREG:AlternateProperty>'
          '<MPREG:AlternateRectangle>0.1, 0.1, 0.2, 0.2</MPREG:AlternateRectangle></rdf:li></rdf:Bag></MPRI:Regions>'
          '</MP:RegionInfo></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>')
open(os.path.join(regions_out, 'regions'), 'wb').write(packet.encode())
PY
fuzz_run "$build/engines/face/fuzz/face_db_fuzz" "$seconds" "$build/fuzz-artifacts-face-db-" "$db_corpus" \
  -timeout=30 -max_len=1048576
fuzz_run "$build/engines/face/fuzz/face_regions_fuzz" "$seconds" "$build/fuzz-artifacts-face-regions-" \
  "$regions_corpus" -timeout=30 -max_len=65536
