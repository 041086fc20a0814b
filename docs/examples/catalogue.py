"""Make a catalogue of 20 photos: import two folders, tag, rate, put some
in an album, search, keep a smart collection, close it and reopen it.

    catalogue.py [OUTPUT_FOLDER]

The catalogue answers 1 for success (0 failure) where the codec and layer
modules answer 0 (S_OK).
"""

import glob
import json
import os

import where  # noqa: F401
import PyCatalogStore
import PyIngestBridge

TAG_KIND_TEXT = 1    # a keyword (other kinds: faces, places)
ROOT_TAG = 1         # the parent of a top-level tag
ROOT_ALBUM = 0       # the parent of a top-level album
OK = 1


def photos():
    """20 photos: the background collection's 12 and 8 of opencv-doc's."""
    paths = sorted(glob.glob(os.path.join(where.BACKGROUNDS, "*.jpg")))
    paths += sorted(glob.glob(os.path.join(where.OPENCV, "opencv4", "html", "*.jpg")))
    return paths[:20]


def main():
    folder = where.output_folder()
    path = os.path.join(folder, "Catalog.db")
    for stale in glob.glob(path + "*"):
        os.remove(stale)
    ingest = PyIngestBridge.PyIngestBridge()
    store = PyCatalogStore.PyCatalogStore(2)          # two worker threads
    assert store.CreateDB(path) == OK                 # created and open

    # Import: one call a photo, with what its metadata says.
    ids, backgrounds = {}, set()
    for photo in photos():
        code, info = ingest.GetMetadata(photo, 0, 1 | 2 | 4)
        facts = info["FileInfo"]
        taken = (info["ExifInfo"]["pszDateTimeOriginal"] or b"").decode()
        image, folders = store.ImportImageIntoDB(os.path.dirname(photo) + "/", photo, os.path.basename(photo),
                                                 {"FileWidth": facts["nWidth"], "FileHeight": facts["nHeight"],
                                                  "Orientation": facts["nOrientation"], "FileType": "JPG",
                                                  "CaptureTime": taken, "Rating": 0})
        ids[os.path.basename(photo)] = image
        if os.path.dirname(photo) == where.BACKGROUNDS:
            backgrounds.add(image)
    ingest.Uninitialize()
    print("imported: %d photos" % len(ids))

    # Tags: find-or-create under the root, then link.
    nature = store.CreateImageTag("nature", TAG_KIND_TEXT, ROOT_TAG)
    flower = store.CreateImageTag("flower", TAG_KIND_TEXT, nature)   # below "nature"
    for name, image in ids.items():
        if image in backgrounds:
            store.AddImageTag(nature, 0, image)
        if "Flower" in name:
            store.AddImageTag(flower, 0, image)
    # Ratings are the image's own column.
    for name in ("LadyBird.jpg", "Storm.jpg"):
        assert store.UpdateFileInfo(ids[name], {"Rating": 5}) == OK
    # An album.
    album = store.CreateAlbum("Favourites", ROOT_ALBUM, False)
    assert store.AddAlbumImages(album, [ids["LadyBird.jpg"], ids["Dune.jpg"]]) == OK

    # Search: conditions combined ("Intersect" all, "Include" any).
    search = {"Combine": "Intersect", "Condition": [
        {"Criteria": "TextTag", "Operation": "is", "Value": "nature"},
        {"Criteria": "Rating", "Operation": "is", "Value": 5}]}
    found = store.DoSmartCollectionSearch(search)
    print("search nature and 5 stars: %s" % sorted(k for k, v in ids.items() if v in found))
    # A search that matches nothing answers None, as a malformed one does.
    print("search snow: %s" % store.DoSmartCollectionSearch(
        {"Combine": "Intersect", "Condition": [{"Criteria": "TextTag", "Operation": "is", "Value": "snow"}]}))
    # A smart collection keeps the search's texts; the catalogue stores the
    # condition as given and searches only with DoSmartCollectionSearch.
    collection = store.CreateSmartCollection("Best of nature", search["Combine"],
                                             json.dumps(search["Condition"]), "auto")
    assert store.Sync() == OK                          # everything on disk
    assert store.CloseDB() == OK

    # Reopen: the tags, the album and the collection are there.
    assert store.OpenDB(path) == OK
    tags = store.GetTagsByImageID(ids["FreshFlower.jpg"], TAG_KIND_TEXT)
    print("reopened tags of FreshFlower.jpg: %s" % sorted(name for _, name in tags))
    print("reopened tag tree: %s" % [(name, [n for _, n in store.GetTextTagList(tag)])
                                     for tag, name in store.GetTextTagList(ROOT_TAG)])
    print("reopened album: %s" % sorted(k for k, v in ids.items() if v in store.GetImageListOfAlbum(album)))
    saved = [c for c in store.GetAllSmartCollection() if c["SCID"] == collection][0]
    again = store.DoSmartCollectionSearch({"Combine": saved["Combine"], "Condition": json.loads(saved["Condition"])})
    print("reopened collection %r: %d photos" % (saved["Name"], len(again)))
    assert store.CloseDB() == OK
    store.Destroy()
    print("catalogue: %s" % path)


if __name__ == "__main__":
    main()
