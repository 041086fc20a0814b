// The record translation's own table: which effect versions know each
// function identifier (bit v for version v). A record of a known pair whose
// family row has no builder answers E_NOTIMPL; an unknown pair falls to the
// next lower version.
#pragma once

#include <map>

const std::map<int, unsigned>& TranslatedVersions();
