// The stack queries that the expanded sorting uses: parents reached only
// through members, and members grouped under their parents.
#include <gtest/gtest.h>

#include <vector>

#include "DbTestUtil.h"
#include "catalogue/StackTasks.h"
#include "tinydb/VxTinyDB.h"

TEST(StackQueries, ParentsAndChildrenOfAList) {
  dbtest::Catalogue cat;
  ASSERT_TRUE(cat.ok);
  // Stack 1: 10 (parent), 11, 12; stack 2: 20 (parent), 21.
  ASSERT_EQ(cat.db.WriteSQLCommand(
                "INSERT INTO PhotoStack (id_local, FolderID, StackID, IndexInStack, Expand, StackParentID) VALUES "
                "(10, 5, 1, 1, 0, 10), (11, 5, 1, 2, 0, 10), (12, 5, 1, 3, 0, 10), (20, 5, 2, 1, 1, 20), "
                "(21, 5, 2, 2, 1, 20)"),
            S_OK);
  // Of these, 12 has its parent 10 in the list already, while the parent of 21, photo 20, is
  // absent. The call therefore returns just 20 and also appends it to ids, which the later check
  // on ids relies on.
  std::vector<int32_t> ids{10, 12, 21};
  EXPECT_EQ(CStackTasks::getOtherParentStackIDList(&cat.db, ids), std::vector<int32_t>({20}));
  EXPECT_EQ(ids, std::vector<int32_t>({10, 12, 21, 20}));

  IDMapList* pMap = CSqlBuilders::newMap2Vector();
  ASSERT_NE(pMap, nullptr);
  // Photo 30 has no row in the inserted stacks, so it adds neither a child nor a map entry.
  // Parents 10 and 20 become keys and are left out of the returned children.
  std::vector<int32_t> all{10, 11, 12, 20, 21, 30};
  EXPECT_EQ(CStackTasks::getStackChildIDs(&cat.db, all, pMap), std::vector<int32_t>({11, 12, 21}));
  ASSERT_EQ(pMap->size(), 2u);
  EXPECT_EQ(*(*pMap)[10], std::vector<int32_t>({11, 12}));
  EXPECT_EQ(*(*pMap)[20], std::vector<int32_t>({21}));
  // The map holds pointers to its vectors, so it goes back through the matching helper once the
  // checks have read them.
  CSqlBuilders::deleteIDtoMapList(pMap);

  std::vector<int32_t> none;
  EXPECT_TRUE(CStackTasks::getStackChildIDs(&cat.db, none, nullptr).empty());
  EXPECT_TRUE(CStackTasks::getOtherParentStackIDList(nullptr, ids).empty());
}
