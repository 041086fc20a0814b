/*
 * Checks that TransDBErrorCode turns a zero code into S_OK.
 */
#include <gtest/gtest.h>

#include "VxTinyDB.h"

TEST(CatalogueDb, Placeholder) { EXPECT_EQ(TransDBErrorCode(0), S_OK); }
