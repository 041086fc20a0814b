// The face family's one stand-in for the tag writer plug-in: the exports'
// and the interfaces' contract over face regions kept in memory, one region
// list per path, shared by every object of the process, with a log of the
// calls and switches that make it refuse. Linked into unit tests, and built
// as the test plug-in fake_tagweaver (staged as Tagweaver.so in test trees
// only) with the two exports.
//
// Regions are kept relative to the size given when they were written and
// given back in pixels of the size asked with, as the plug-in keeps them in
// files; a region's id is its place in the list when read. A path never
// written has no region list: reading it fails.
#pragma once

#include <string>
#include <vector>

#include "face/include/FaceEmbedInterfaces.h"

namespace fakeembed {

// The exports' contract.
HRESULT CreateObject(const VxInterfaceId* iid, void** ppObject);
HRESULT ReleaseObject(IFaceEmbed** ppObject);

struct Controls {
  bool refuseExView = false;  // QueryInterface answers E_FAIL for the editing view
  bool failWrites = false;    // the writing operations answer E_FAIL
};
void SetControls(const Controls& controls);

// Forgets every region list, the log, the controls.
void Reset();
// "Operation path" (the path left out where there is none), oldest first.
std::vector<std::string> CallLog();
int CallCount(const std::string& operation);
// Objects made and not yet released.
int LiveObjects();

// Writes a region list as NewFaceInfoEx does, without an object.
void PlantRegions(const std::string& path, const std::vector<FE_FaceEx>& regions, int width, int height,
                  int altWidth, int altHeight);
bool HasRegionList(const std::string& path);

}  // namespace fakeembed
