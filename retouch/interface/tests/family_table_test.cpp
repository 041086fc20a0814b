// The families' descriptors against the record translation: every pair the
// translation accepts builds its tasks, and each task finds a processor in
// the host and the OpenCL walk of the factory with the effect it is made
// on, or the pair is listed as not built yet with the family that builds
// it. The list is printed, so what still answers E_NOTIMPL or has no
// processor is read from one place.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "retouch/tasks/EffectFamily.h"
#include "retouch/interface/EffectHandler.h"
#include "retouch/interface/ImageRetouch.h"
#include "retouch/pipeline/Image.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "retouch/interface/TaskTranslation.h"
#include "retouch/tasks/FaceBeautify.h"

namespace {

// Labels a pair for the messages and the printed list: the identifier's debug text, then the
// version, so version 3 ends in " v3". The version is only formatted, so numbers outside 3 to 9
// print as well.
std::string PairName(_FUNCTION_ID id, int v) { return DbgGetFunctionIdString(id) + " v" + std::to_string(v); }

// Looks the pair up in the rows for work still to come. The versions of a row are a bit mask with
// bit v standing for version v: a row for versions 3 and 5 holds 8 + 32 = 40. The first matching
// row wins, and null means the pair is not listed. The shift needs v between 0 and 31.
const char* AwaitingFamily(_FUNCTION_ID id, int v) {
  size_t n = 0;
  const AwaitedRow* rows = AwaitedRows(n);
  for (size_t i = 0; i < n; ++i)
    if (rows[i].id == id && (rows[i].nVersions & (1u << v))) return rows[i].pszFamily;
  return nullptr;
}

// The factory's walk for one task: from its version down to 3, the OpenCL
// table first where the walk has one, then the host table.
bool FindProcessor(_FUNCTION_ID id, int nVersion, bool bOcl, ProcessorEntry& entry, int& nFoundVersion) {
  // A version above 9 starts at 9, so 10 is searched like 9, and one below 3 runs no step and
  // finds nothing. The walk goes down one version at a time and stops at the first hit, so a task
  // of version 5 may be served by an entry of version 3; the caller learns which through
  // nFoundVersion.
  for (int w = nVersion > 9 ? 9 : nVersion; w >= 3; --w) {
    // Both tables of one version are tried before the next lower version, so a host entry at 5
    // wins over an OpenCL entry at 4. IsProcessorTable is asked first because not every version
    // need have an OpenCL table; at such a version the walk goes straight on to the host table.
    const int ocl = TableCode(PROCESSOR_TABLE_OCL, w);
    if (bOcl && IsProcessorTable(ocl) && CTaskProcessorTable::Find(id, ocl, entry)) {
      nFoundVersion = w;
      return true;
    }
    if (CTaskProcessorTable::Find(id, TableCode(PROCESSOR_TABLE_CPU, w), entry)) {
      nFoundVersion = w;
      return true;
    }
  }
  // On this path nFoundVersion keeps the caller's value, so it means something only after a true
  // result.
  return false;
}

// A site that hands a new processor nothing and remembers whether its
// attach function asked for the effect.
class ProbeSite : public IProcessorSite {
 public:
  _FUNCTION_ID Id() const override { return FUNCTION_ID_UNKNOWN; }
  int TableCode() const override { return 0; }
  // The one getter that leaves a trace: the request sets the flag and still gets null. A processor
  // whose attach function does not come here needs no entry in the effect table, and that is what
  // MadeOnItsEffect reads off afterwards.
  void* Effect() override {
    bAskedEffect = true;
    return nullptr;
  }
  // Returns a reference, so unlike the pointer getters it cannot answer with null; the probe
  // therefore owns a real store, which holds whatever state objects are put in it and starts as
  // its constructor leaves it.
  CFamilyStateStore& States() override { return states; }
  MaskData* Masks() override { return nullptr; }
  CBaseEffectData* EffectInfoData() override { return nullptr; }
  CBaseEffectData* EffectData() override { return nullptr; }
  void* EffectPool() override { return nullptr; }
  MaskInfoLink* MaskInfoLinkOf() override { return nullptr; }
  void* ImageCaches() override { return nullptr; }
  CHistogram* HistogramEngine() override { return nullptr; }
  CRedEyeDetect* RedEyeDetector() override { return nullptr; }
  IDataCacheAccess* Caches() override { return nullptr; }

  CFamilyStateStore states;
  bool bAskedEffect = false;
};

// Whether the processor of the entry is made on its row's effect.
bool MadeOnItsEffect(const ProcessorEntry& entry) {
  // The entry's create function hands over a new object, which the unique_ptr destroys at the end
  // of the check. Nothing is rendered with it: it is made only to watch what attaching it asks
  // for. If no object is made, the answer is false.
  std::unique_ptr<CBaseTaskProcessor> processor(entry.pfnCreate());
  if (!processor) return false;
  // An entry without an attach function of its own is attached with AttachEffect, so the default
  // is probed by the same path as the special ones. The site is fresh for each entry; a flag left
  // over from an earlier processor would give a wrong answer.
  ProbeSite probe;
  (entry.pfnAttach ? entry.pfnAttach : &AttachEffect)(*processor, probe);
  return probe.bAskedEffect;
}

// What is missing for a record of (id, v), or empty when nothing is. The
// record changes the picture, so that the records that yield nothing when
// they do not (light, HDR, warps) build their tasks, and a tone record
// brings its light tasks.
std::string Missing(CEffectHandler& handler, _FUNCTION_ID id, int v) {
  // A row may exist without a build function, for example one that only brings a processor for an
  // internal task. For a record that counts the same as no row, since nothing could turn the
  // record into tasks.
  const FamilyRow* row = FindFamilyRow(id, v);
  if (!row || !row->pfnBuild) return "no builder";
  // One record serves every pair: the identifier and version choose the builder, and the fill
  // light, glow, mesh and liquify values are set side by side. They must stay nonzero: with plain
  // records RecordsBuildTheirTaskLists expects empty lists for HDR, mesh warp, liquify and light,
  // which here would read as "builds no task".
  tagTaskInfo record;
  record.functionId = id;
  record.effectVersion = v;
  record.tagToneSetting.nFillLight = 30;
  record.tagHDRSetting.nGlow_strength = 40;
  record.tagMeshWarpSetting.nMeshID[0] = 3;
  record.tagMeshWarpSetting.nCount = 1;
  record.tagLiquifySetting.nWarpMaskID = 4;
  CSettingInfo info;
  info.eFunctionID = id;
  info.eEffectVersion = v;
  // The builder may append helper tasks to the list itself and return the main task, which is
  // pushed last so that the helpers stay ahead of it. A null return adds nothing, and the pair
  // then stands on what the builder appended. The information tasks are collected because the call
  // needs the list; the verdict below rests on the main list.
  TaskInfoList tasks, infoTasks;
  if (std::shared_ptr<CBaseTaskInfo> main = row->pfnBuild(record, info, tasks, infoTasks)) tasks.push_back(main);
  if (tasks.empty()) return "builds no task";
  std::ostringstream out;
  for (const auto& task : tasks) {
    // The front step hands the spot list to the image's spot generator.
    if (task->eFunctionID == FUNCTION_INTERNAL_GENERATE_SPOT) continue;
    // ... and the object list to the image's object generator.
    if (task->eFunctionID == FUNCTION_INTERNAL_GENERATE_OBJECT) continue;
    // The front step hands the lens blur's source to its effect itself.
    if (task->eFunctionID == FUNCTION_INTERNAL_BLUR_INFO) continue;
    // Both walks are made for each task because they can end at different entries and different
    // versions. A task that lacks a processor in both gives two messages, one for the host and one
    // for OpenCL.
    for (bool bOcl : {false, true}) {
      const char* table = bOcl ? "OpenCL" : "host";
      ProcessorEntry entry;
      int found = 0;
      // The effect is asked for at the version where the processor was found, not at the task's
      // own. If a task of version 5 is served by an entry of version 3, the handler must have the
      // effect of version 3. An entry that does not ask for its effect while attaching passes
      // without one.
      if (!FindProcessor(task->eFunctionID, task->eEffectVersion, bOcl, entry, found)) {
        // The write position is 0 while the text is empty, so the first message gets no separator
        // and later ones are joined by "; ". The returned text is therefore empty exactly when
        // nothing was reported.
        out << (out.tellp() ? "; " : "") << "no " << table << " processor for "
            << PairName(task->eFunctionID, task->eEffectVersion);
      } else if (MadeOnItsEffect(entry) && !handler.GetEffectByID(task->eFunctionID, found)) {
        out << (out.tellp() ? "; " : "") << "no effect for the " << table << " processor of "
            << PairName(task->eFunctionID, found);
      }
    }
  }
  // An empty string is the success answer the caller tests for, so anything written into the
  // stream, even a note, would turn a built pair into a missing one.
  return out.str();
}

// Keeps two statements in step for each accepted pair: what Missing finds and what the awaited
// rows claim. When a family gains the last part of a pair, its awaited bit has to go in the same
// change, or the first expectation fails; when a pair is newly accepted without its parts, it has
// to be listed, or the second one fails.
TEST(FamilyTable, EveryAcceptedPairIsBuiltOrAwaitsItsFamily) {
  // Missing looks processors up in the tables, so the built-in ones are registered before the
  // first pair is examined.
  CTaskProcessorTable::RegisterBuiltIn();
  CEffectHandler handler;
  std::ostringstream awaited;
  for (const auto& known : TranslatedVersions()) {
    const _FUNCTION_ID id = static_cast<_FUNCTION_ID>(known.first);
    // The range is the one FindProcessor walks. The value beside each identifier is a version
    // mask, read like the one in the awaited rows: 264 is 256 + 8 and means versions 8 and 3.
    for (int v = 3; v <= 9; ++v) {
      if (!(known.second & (1u << v))) continue;
      const std::string missing = Missing(handler, id, v);
      const char* family = AwaitingFamily(id, v);
      if (missing.empty()) {
        // The text after the expectation is put together only when it fails, and then the family
        // is not null, so it can be streamed as it stands.
        EXPECT_EQ(nullptr, family) << PairName(id, v) << " is built but listed for " << family;
      } else {
        EXPECT_NE(nullptr, family) << PairName(id, v) << ": " << missing;
        // Here the family may be null, since the expectation above reports and goes on. Streaming
        // a null character pointer is undefined, hence the "(unlisted)" text; the pair still
        // appears in the printed list together with what it lacks.
        awaited << "  " << (family ? family : "(unlisted)") << ": " << PairName(id, v) << " (" << missing << ")\n";
      }
    }
  }
  // Records of a built pair that need a part another family brings.
  size_t nFamilies = 0;
  // The array holds pointers to the families and its length comes back through the argument, which
  // must be read after the call. The same pattern is used by the tests below.
  const EffectFamily* const* families = EffectFamilies(nFamilies);
  for (size_t f = 0; f < nFamilies; ++f) {
    for (size_t i = 0; i < families[f]->nRows; ++i) {
      const FamilyRow& row = families[f]->pRows[i];
      // A row can be built and still turn some of its records down. Such a row passes the pair
      // check above, so it is gathered here separately, and it must name the family it waits for
      // to make the list useful.
      if (!row.pfnNeedsUnbuilt) continue;
      EXPECT_NE(nullptr, row.pszUnbuiltFamily) << PairName(row.id, row.nVersion);
      awaited << "  " << (row.pszUnbuiltFamily ? row.pszUnbuiltFamily : "(unnamed)") << ": "
              << PairName(row.id, row.nVersion) << " (records that need it; the " << families[f]->pszName
              << " family answers E_NOTIMPL for them)\n";
    }
  }
  // Printed whether the test passes or not, because a listed pair is an accepted state and would
  // otherwise leave no trace in a passing run.
  std::cout << "Rows not built yet:\n" << awaited.str();
}

// The other direction: the list names only pairs the translation accepts,
// and a descriptor builds only where the translation can reach it.
TEST(FamilyTable, ListsAndDescriptorsNameOnlyAcceptedPairs) {
  // An identifier that is not in the map counts as not accepted, and the lookup of its mask is
  // skipped by the short circuit. The version must be between 0 and 31 for the shift, which the
  // callers' loop and rows have to keep.
  const auto accepts = [](_FUNCTION_ID id, int v) {
    auto found = TranslatedVersions().find(static_cast<int>(id));
    return found != TranslatedVersions().end() && (found->second & (1u << v));
  };
  size_t n = 0;
  const AwaitedRow* rows = AwaitedRows(n);
  for (size_t i = 0; i < n; ++i) {
    // All 32 bits of the mask are walked, not just 3 to 9, so a bit set for a version that cannot
    // occur, such as 0 or 12, is found as well. The first test cannot notice such a bit because it
    // asks only for the versions it visits.
    for (int v = 0; v < 32; ++v) {
      if (rows[i].nVersions & (1u << v)) {
        EXPECT_TRUE(accepts(rows[i].id, v)) << PairName(rows[i].id, v);
      }
    }
  }
  size_t nFamilies = 0;
  const EffectFamily* const* families = EffectFamilies(nFamilies);
  for (size_t f = 0; f < nFamilies; ++f) {
    for (size_t i = 0; i < families[f]->nRows; ++i) {
      const FamilyRow& row = families[f]->pRows[i];
      // Compares addresses, not contents. The lookup can return one row for a pair, so if a second
      // row has the same identifier and version, at least one of the two is not the row returned
      // and fails here. Without this, which of them serves the pair would depend on the order of
      // the families.
      EXPECT_EQ(&row, FindFamilyRow(row.id, row.nVersion))
          << families[f]->pszName << ": " << PairName(row.id, row.nVersion) << " has two rows";
      // Rows without a builder are left out: they may serve tasks that other records build, and
      // such an identifier need not be one a record can carry.
      if (row.pfnBuild) {
        EXPECT_TRUE(accepts(row.id, row.nVersion)) << PairName(row.id, row.nVersion);
      }
      // An OpenCL processor at a version without an OpenCL table could not be reached, since the
      // walk skips the table lookup there. The row would look complete while its tasks ran on
      // something else.
      if (row.ocl.pfnCreate) {
        EXPECT_TRUE(IsProcessorTable(TableCode(PROCESSOR_TABLE_OCL, row.nVersion))) << PairName(row.id, row.nVersion);
      }
    }
  }
}

// Every family's state keys: each named, makeable and declared by one
// family only; an image object's store makes one state per key, keeps them
// through a reset and holds none once released.
TEST(FamilyTable, EveryStateKeyIsCreatedAndReleased) {
  size_t nFamilies = 0;
  const EffectFamily* const* families = EffectFamilies(nFamilies);
  // Keys are told apart by address, as the store's lookup takes the key object itself; the set of
  // names beside it catches two different keys that carry the same text. The mapped family is kept
  // so that a clash can name both sides.
  std::map<const FamilyStateKey*, const char*> owners;
  std::set<std::string> names;
  for (size_t f = 0; f < nFamilies; ++f) {
    for (size_t i = 0; i < families[f]->nStates; ++i) {
      const FamilyStateKey* key = families[f]->pStates[i];
      // These two are assertions because the lines after them read the key and its name; going on
      // with a null would crash the run instead of reporting the family.
      ASSERT_NE(key, nullptr) << families[f]->pszName;
      ASSERT_NE(key->pszName, nullptr) << families[f]->pszName;
      EXPECT_NE(key->pfnCreate, nullptr) << key->pszName;
      // emplace leaves the map alone when the key is there already and reports false, so the
      // message can still show the first owner from the map next to the second one.
      EXPECT_TRUE(owners.emplace(key, families[f]->pszName).second)
          << key->pszName << " is declared by " << owners[key] << " and " << families[f]->pszName;
      EXPECT_TRUE(names.insert(key->pszName).second) << "two keys are named " << key->pszName;
    }
  }
  // Without at least one key the loops below would pass without having checked anything.
  EXPECT_FALSE(owners.empty());

  // Follows one store through its life: created, reset, released. The count is compared with the
  // number of distinct keys, and each key is also looked up, so a store that had the right number
  // of states under wrong keys would fail too. A reset must leave the count as it was, while a
  // release must empty the store.
  CFamilyStateStore store;
  ASSERT_EQ(CreateFamilyStates(store), S_OK);
  EXPECT_EQ(store.Count(), owners.size());
  for (const auto& owner : owners) EXPECT_NE(store.Find(*owner.first), nullptr) << owner.first->pszName;
  store.Reset();
  EXPECT_EQ(store.Count(), owners.size());
  store.Release();
  EXPECT_EQ(store.Count(), 0u);
  for (const auto& owner : owners) EXPECT_EQ(store.Find(*owner.first), nullptr) << owner.first->pszName;

  // The store above was filled by hand; this one belongs to a newly made image object, with no
  // call in between. It shows that the object creates the states itself, so code that gets an
  // image can rely on finding them.
  CImage image;
  for (const auto& owner : owners)
    EXPECT_NE(image.GetFamilyStates().Find(*owner.first), nullptr) << "an image object lacks " << owner.first->pszName;
}

// The render's dispatch reads the families' declarations: the tasks that
// run before the blocks, those that open the tail, and the tail's writers.
TEST(FamilyTable, TheFrontAndTheTailAreWhatTheFamiliesDeclare) {
  // The three flags are separate answers. With false, IsFamilyTailTask tells whether a task
  // belongs to the tail at all; with true, whether it is also one of its writers. The release of
  // the denoise shows the difference: it is in the tail but writes nothing. The last rows are in
  // neither part and guard against answers that are too wide.
  const struct {
    _FUNCTION_ID id;
    bool bFront, bTail, bWriter;
  } kCases[] = {
      {FUNCTION_INTERNAL_NOISE_INFO, true, false, false},
      {FUNCTION_INTERNAL_CREATE_NOISE, true, false, false},
      {FUNCTION_INTERNAL_CREATE_HDR, true, false, false},
      {FUNCTION_SET_NEW_SEGMENT, true, false, false},
      {FUNCTION_SET_GOSMER_PROPERTY, true, false, false},
      {FUNCTION_INTERNAL_SHARPNESS_INFO, true, false, false},
      {FUNCTION_INTERNAL_VIGNETTE_MASK, true, false, false},
      {FUNCTION_INTERNAL_LENSCORRECT, true, false, false},
      {FUNCTION_INTERNAL_BLUR_INFO, true, false, false},
      {FUNCTION_INTERNAL_GENERATE_SPOT, true, false, false},
      {FUNCTION_INTERNAL_GENERATE_OBJECT, true, false, false},
      {FUNCTION_INTERNAL_RELEASE_DENOISE, false, true, false},
      {FUNCTION_SET_CROPROTATE, false, true, true},
      {FUNCTION_SET_POST_VIGNETTE, false, true, true},
      {FUNCTION_GET_HISTOGRAM, false, false, false},
      {FUNCTION_SET_SHARP, false, false, false},
      {FUNCTION_SET_VIGNETTE, false, false, false},
      {FUNCTION_SET_NOISE, false, false, false},
  };
  for (const auto& c : kCases) {
    const std::string name = DbgGetFunctionIdString(c.id);
    EXPECT_EQ(IsFamilyFrontTask(c.id), c.bFront) << name;
    EXPECT_EQ(IsFamilyTailTask(c.id, false), c.bTail) << name;
    EXPECT_EQ(IsFamilyTailTask(c.id, true), c.bWriter) << name;
  }
}

// No front or tail step, task scaling, block widening, render preparation or
// block effect pool takes a task another family serves (nor is a task
// scaled, told or pooled twice), the orders leave no tie to the list's
// order, one step makes the output, and the ordered lists the image object
// runs hold every declared step once.
TEST(FamilyTable, EveryStepServesItsFamilysTaskInOneOrder) {
  // Each kind of step gets its own map from order to name, so a front step and a tail step may
  // carry the same number, but two front steps may not. The names are kept to let the message tell
  // which step came first.
  size_t nFamilies = 0;
  const EffectFamily* const* families = EffectFamilies(nFamilies);
  // Holds the addresses of the front and tail steps as they are declared. At the end it is
  // compared with the steps that the ordered lists hand out, so both sides must point at the same
  // objects, not at copies.
  std::set<const void*> declared;
  std::map<int, std::string> frontOrders, tailOrders, preparationOrders;
  std::set<_FUNCTION_ID> pooled;
  int nFrameSteps = 0;
  // The family whose rows serve the identifier, when another than `own`.
  auto otherServer = [&](const EffectFamily& own, _FUNCTION_ID id) -> const char* {
    // The test for the own family sits in the inner loop's condition, so its rows are passed over
    // as a whole. Null means that no other family has a row for the task; that includes a task
    // with no row anywhere, which is allowed because some steps run without a processor.
    for (size_t f = 0; f < nFamilies; ++f)
      for (size_t i = 0; families[f] != &own && i < families[f]->nRows; ++i)
        if (families[f]->pRows[i].id == id) return families[f]->pszName;
    return nullptr;
  };
  for (size_t f = 0; f < nFamilies; ++f) {
    const EffectFamily& family = *families[f];
    // A family may have rows and states but no steps at all; the pointer must be tested before its
    // counts are read.
    if (!family.pSteps) continue;
    for (size_t i = 0; i < family.pSteps->nFront; ++i) {
      const FrontStep& step = family.pSteps->pFront[i];
      const std::string name = std::string(family.pszName) + " front " + DbgGetFunctionIdString(step.id);
      EXPECT_EQ(otherServer(family, step.id), nullptr) << name;
      EXPECT_NE(step.pfnRun, nullptr) << name;
      // Two equal orders would be sorted by nothing but the place of their families in the list,
      // so moving a family could change the render. Each order number is therefore taken once per
      // kind of step.
      EXPECT_TRUE(frontOrders.emplace(step.nOrder, name).second) << name << " shares its order with "
                                                                 << frontOrders[step.nOrder];
      declared.insert(&step);
    }
    for (size_t i = 0; i < family.pSteps->nTail; ++i) {
      const TailStep& step = family.pSteps->pTail[i];
      const std::string name = std::string(family.pszName) + " tail " + DbgGetFunctionIdString(step.id);
      EXPECT_EQ(otherServer(family, step.id), nullptr) << name;
      EXPECT_NE(step.pfnRun, nullptr) << name;
      EXPECT_TRUE(tailOrders.emplace(step.nOrder, name).second) << name << " shares its order with "
                                                                << tailOrders[step.nOrder];
      // Counted over all families, because the tail needs exactly one step that makes the output,
      // whichever family declares it. The number is checked after the loop.
      if (step.eStage == TAIL_STAGE_FRAME) ++nFrameSteps;
      declared.insert(&step);
    }
    for (size_t i = 0; i < family.pSteps->nScale; ++i) {
      const TaskScale& scale = family.pSteps->pScale[i];
      const std::string name = std::string(family.pszName) + " scale " + DbgGetFunctionIdString(scale.id);
      EXPECT_EQ(otherServer(family, scale.id), nullptr) << name;
      EXPECT_NE(scale.pfnScale, nullptr) << name;
      // The lookup by identifier must come back to this very object. If another family or a second
      // entry declared the same task, the lookup could return only one of them and the other would
      // fail this comparison. The widenings below are checked in the same way.
      EXPECT_EQ(FindTaskScale(scale.id), &scale) << name << " is also scaled elsewhere";
    }
    for (size_t i = 0; i < family.pSteps->nWidening; ++i) {
      const BlockWidening& widening = family.pSteps->pWidening[i];
      const std::string name = std::string(family.pszName) + " widening " + DbgGetFunctionIdString(widening.id);
      EXPECT_EQ(otherServer(family, widening.id), nullptr) << name;
      EXPECT_NE(widening.pfnWidened, nullptr) << name;
      EXPECT_EQ(FindBlockWidening(widening.id), &widening) << name << " is also told elsewhere";
    }
    for (size_t i = 0; i < family.pSteps->nPreparation; ++i) {
      const RenderPreparation& preparation = family.pSteps->pPreparation[i];
      const std::string name =
          std::string(family.pszName) + " preparation " + DbgGetFunctionIdString(preparation.id);
      EXPECT_EQ(otherServer(family, preparation.id), nullptr) << name;
      EXPECT_NE(preparation.pfnPrepare, nullptr) << name;
      EXPECT_TRUE(preparationOrders.emplace(preparation.nOrder, name).second)
          << name << " shares its order with " << preparationOrders[preparation.nOrder];
    }
    // The pools have no order to compare. Their identifiers are gathered instead, so a second pool
    // for one task is caught at the insertion, and the size of the set is later compared with the
    // full list of pools.
    for (size_t i = 0; i < family.pSteps->nEffectPools; ++i) {
      const BlockEffectPool& pool = family.pSteps->pEffectPools[i];
      const std::string name = std::string(family.pszName) + " effect pool " + DbgGetFunctionIdString(pool.id);
      EXPECT_EQ(otherServer(family, pool.id), nullptr) << name;
      EXPECT_GT(pool.nEffect, 0) << name;
      EXPECT_TRUE(pooled.insert(pool.id).second) << name << " is also pooled elsewhere";
    }
  }
  EXPECT_EQ(nFrameSteps, 1);

  // The second half reads the lists the render runs from. The set is filled from them and refuses
  // a step that comes twice; the comparison with the declared set then finds a step that was left
  // out or one that no family declared.
  std::set<const void*> listed;
  // Starting at -1 makes the strict comparison hold for a first order of 0. After that each order
  // must be larger than the one before: 10, 20, 30 passes, while 10, 20, 20 fails at the third
  // step. The value is set back before each of the other two lists.
  int last = -1;
  for (const FrontStep* step : AllFrontSteps()) {
    EXPECT_LT(last, step->nOrder);
    last = step->nOrder;
    EXPECT_TRUE(listed.insert(step).second);
  }
  last = -1;
  for (const RenderPreparation* step : AllRenderPreparations()) {
    EXPECT_LT(last, step->nOrder);
    last = step->nOrder;
  }
  // Preparations and pools are not put into the declared set, so they are compared by number.
  // Together with the rising orders above, this means no preparation is dropped or run twice.
  EXPECT_EQ(AllRenderPreparations().size(), preparationOrders.size());
  EXPECT_EQ(AllBlockEffectPools().size(), pooled.size());
  last = -1;
  for (const TailStep* step : AllTailSteps()) {
    EXPECT_LT(last, step->nOrder);
    last = step->nOrder;
    EXPECT_TRUE(listed.insert(step).second);
  }
  EXPECT_EQ(listed, declared);
  EXPECT_FALSE(declared.empty());
}

}  // namespace

#include <memory>

#include "retouch/effect/detail/Sharpness.h"

namespace {

// The statistics and the sharpen task share one effect class at version 3.
// The searches that render first leave these tasks out, one identifier after
// the other in this order (taking one run out can join two runs of another,
// so the order is part of the answer).
TEST(FamilyTable, SearchesLeaveOutTheDeclaredTasksInTheirOrder) {
  // Compared as a vector, so a moved identifier fails just like a missing one. A family that adds
  // a task to a search's filter has to pick its order number so that it lands at the intended
  // place here, and this list has to change with it.
  const std::vector<_FUNCTION_ID> automatic = {
      FUNCTION_INTERNAL_LENSCORRECT, FUNCTION_INTERNAL_NOISE_INFO, FUNCTION_INTERNAL_SHARPNESS_INFO,
      FUNCTION_INTERNAL_VIGNETTE_MASK, FUNCTION_INTERNAL_RELEASE_DENOISE, FUNCTION_INTERNAL_BLUR_INFO,
      FUNCTION_SET_SPOT, FUNCTION_INTERNAL_GENERATE_SPOT, FUNCTION_SET_WRINKLEREMOVAL, FUNCTION_SET_OBJECTCLONE,
      FUNCTION_INTERNAL_GENERATE_OBJECT, FUNCTION_SET_ADD_BRUSH_POINT, FUNCTION_SET_NOISE,
      FUNCTION_SET_GENERATE_WARP, FUNCTION_SET_APPLY_WARP, FUNCTION_SET_APPLY_SPOT, FUNCTION_SET_APPLY_OBJECT,
      FUNCTION_SET_VIGNETTE, FUNCTION_SET_LENSCORRECT, FUNCTION_INTERNAL_CREATE_BRUSH, FUNCTION_SET_NOISE_MASK,
      FUNCTION_SET_GRAIN, FUNCTION_GET_LIGHTING_INFO, FUNCTION_SET_CROPROTATE, FUNCTION_SET_NEW_SEGMENT,
      FUNCTION_SET_GOSMER_PROPERTY, FUNCTION_INTERNAL_CREATE_NOISE, FUNCTION_INTERNAL_CREATE_HDR,
      FUNCTION_SET_DEHAZE};
  // The two searches have lists of their own, with different members and a different order: noise
  // comes first here, but well behind the lens correction above. One cannot be derived from the
  // other.
  const std::vector<_FUNCTION_ID> redEye = {
      FUNCTION_SET_NOISE, FUNCTION_INTERNAL_NOISE_INFO, FUNCTION_INTERNAL_RELEASE_DENOISE,
      FUNCTION_INTERNAL_BLUR_INFO, FUNCTION_SET_GRADIENT, FUNCTION_SET_BRUSH, FUNCTION_SET_VIGNETTE,
      FUNCTION_SET_SHARP, FUNCTION_SET_GRAIN, FUNCTION_SET_CROPROTATE, FUNCTION_SET_LENSCORRECT,
      FUNCTION_SET_NEW_SEGMENT, FUNCTION_SET_GOSMER_PROPERTY, FUNCTION_INTERNAL_CREATE_NOISE,
      FUNCTION_INTERNAL_CREATE_HDR};
  EXPECT_EQ(DetectionFilterIds(DETECTION_KIND_AUTO), automatic);
  EXPECT_EQ(DetectionFilterIds(DETECTION_KIND_REDEYE), redEye);

  // Two families at one place would leave the order to the family list.
  std::map<std::pair<int, int>, std::string> places;
  size_t nCount = 0;
  const EffectFamily* const* families = EffectFamilies(nCount);
  for (size_t f = 0; f < nCount; ++f) {
    const EffectFamily& family = *families[f];
    // The steps pointer is part of the loop's condition, so a family without steps ends the loop
    // before its count is read.
    for (size_t i = 0; family.pSteps && i < family.pSteps->nDetectionFilters; ++i) {
      const DetectionFilter& filter = family.pSteps->pDetectionFilters[i];
      const std::string name = std::string(family.pszName) + " leaves out " + DbgGetFunctionIdString(filter.id);
      EXPECT_TRUE(places.emplace(std::make_pair(int{filter.eKind}, filter.nOrder), name).second)
          << name << " at the place of " << places[{filter.eKind, filter.nOrder}];
    }
  }
}

// The image object answers each search through the one family that
// declares it: a second declaration would leave the answer to the list's
// order, none would leave the search unanswered.
TEST(FamilyTable, EachSearchIsAnsweredByOneFamily) {
  // pfnOf picks one member out of a family's searches. The members have different function types,
  // so each is turned into a plain pointer to fit one table; the result is only tested for null
  // and compared, never called. The lambdas capture nothing, which lets them convert to the
  // function pointer.
  struct Search {
    const char* pszName;
    const void* (*pfnOf)(const FamilySearches&);
    const char* pszFamily;
  };
  const Search searches[] = {
      {"red eye", [](const FamilySearches& s) { return reinterpret_cast<const void*>(s.pfnRedEye); }, "face"},
      {"clone heal", [](const FamilySearches& s) { return reinterpret_cast<const void*>(s.pfnCloneHeal); }, "face"},
      {"hue bands", [](const FamilySearches& s) { return reinterpret_cast<const void*>(s.pfnHueBands); }, "HSL"},
      {"tone curve weights",
       [](const FamilySearches& s) { return reinterpret_cast<const void*>(s.pfnToneCurveWeights); }, "tone"},
      {"noise estimate", [](const FamilySearches& s) { return reinterpret_cast<const void*>(s.pfnNoiseEstimate); },
       "noise/HDR"},
      {"dropper", [](const FamilySearches& s) { return reinterpret_cast<const void*>(s.pfnIsDropper); },
       "white balance"},
      {"dropper temperature",
       [](const FamilySearches& s) { return reinterpret_cast<const void*>(s.pfnDropTemperature); }, "white balance"},
      {"tone detection exposure",
       [](const FamilySearches& s) { return reinterpret_cast<const void*>(s.pfnToneDetectionExposure); }, "tone"},
  };
  size_t nCount = 0;
  const EffectFamily* const* families = EffectFamilies(nCount);
  for (const Search& search : searches) {
    // Collects every family that answers instead of stopping at the first. The comparison with a
    // list of one name then fails both for an empty list and for two names, and shows the names
    // that were found.
    std::vector<std::string> answering;
    const void* pDeclared = nullptr;
    for (size_t f = 0; f < nCount; ++f) {
      const FamilySteps* pSteps = families[f]->pSteps;
      if (!pSteps || !pSteps->pSearches || !search.pfnOf(*pSteps->pSearches)) continue;
      answering.push_back(families[f]->pszName);
      pDeclared = search.pfnOf(*pSteps->pSearches);
    }
    EXPECT_EQ(answering, std::vector<std::string>{search.pszFamily}) << search.pszName;
    // The merged searches must hold the same function the family declared. An entry that was not
    // carried over would be null there and differ, although the declaration itself is in place.
    EXPECT_EQ(search.pfnOf(AllSearches()), pDeclared) << search.pszName;
  }
}

// The marks move in every render after the front steps: with the lens
// correction first, inside a family's own pass too, then with the faces,
// outside it only. Two moves at one place would leave the order to the
// family list.
TEST(FamilyTable, TheMarksFollowTheLensBeforeTheFaces) {
  // Each family's move and whether it runs inside a family's own pass.
  using Move = std::pair<std::string, bool>;
  const std::vector<Move> expected = {{"lens correction", true}, {"face", false}};
  // The map sorts by the declared order, so reading it from front to back gives the sequence of
  // the moves whatever the order of the family list. A second move with the same number is not
  // stored and fails at the insertion.
  std::map<int, std::pair<Move, const MarkMove*>> byOrder;
  size_t nCount = 0;
  const EffectFamily* const* families = EffectFamilies(nCount);
  for (size_t f = 0; f < nCount; ++f) {
    const FamilySteps* pSteps = families[f]->pSteps;
    // The hooks hold the move by value, so a family that declares none is recognised by its empty
    // function pointer, not by a missing object. The pointers on the way there are tested first,
    // from the outside in.
    if (!pSteps || !pSteps->pStateHooks || !pSteps->pStateHooks->moveMarks.pfnMove) continue;
    const MarkMove& move = pSteps->pStateHooks->moveMarks;
    const Move declared{families[f]->pszName, move.bInOwnPass};
    EXPECT_TRUE(byOrder.emplace(move.nOrder, std::make_pair(declared, &move)).second)
        << declared.first << " at the place of " << byOrder[move.nOrder].first.first;
  }
  std::vector<Move> declared;
  std::vector<const MarkMove*> ordered;
  for (const auto& entry : byOrder) {
    declared.push_back(entry.second.first);
    ordered.push_back(entry.second.second);
  }
  EXPECT_EQ(declared, expected);
  // Compares addresses: the list the render uses must hold the declared moves themselves, in the
  // order worked out here.
  EXPECT_EQ(AllMarkMoves(), ordered);
}

// The master source an analysis reads is moved by the warp and the lens
// correction ahead of it, and by no other task: each of the two is declared
// by one family.
TEST(FamilyTable, TheWarpAndTheLensCorrectionMoveThePixels) {
  // Maps each task to the names of its families, so a task declared twice gives a list of two and
  // differs from the expected single name. Comparing the whole map also fails for a further task
  // that someone adds.
  std::map<_FUNCTION_ID, std::vector<std::string>> declared;
  size_t nCount = 0;
  const EffectFamily* const* families = EffectFamilies(nCount);
  for (size_t f = 0; f < nCount; ++f)
    for (size_t i = 0; families[f]->pSteps && i < families[f]->pSteps->nPixelMoves; ++i)
      declared[families[f]->pSteps->pPixelMoves[i].id].push_back(families[f]->pszName);
  const std::map<_FUNCTION_ID, std::vector<std::string>> expected = {
      {FUNCTION_SET_APPLY_WARP, {"warp"}}, {FUNCTION_SET_LENSCORRECT, {"lens correction"}}};
  EXPECT_EQ(declared, expected);
  for (_FUNCTION_ID id : {FUNCTION_SET_APPLY_WARP, FUNCTION_SET_LENSCORRECT}) {
    // An assertion, because the next line goes through the returned pointer. The dehaze lookup at
    // the end covers the other answer: a task that moves no pixels must give null.
    ASSERT_NE(FindPixelMove(id), nullptr) << id;
    EXPECT_NE(FindPixelMove(id)->pfnMake, nullptr) << id;
  }
  EXPECT_EQ(FindPixelMove(FUNCTION_SET_DEHAZE), nullptr);
}

// The face run's state in every render: a render inside the run, and the
// blocks' source from the run's cache while the cache is in use.
TEST(FamilyTable, TheFaceRunReachesEveryRenderThroughItsState) {
  // The run's cache can be filled from one buffer or from a table of row pointers. The whole
  // sequence is repeated with a new store for each, since the source handed to the blocks points
  // at a different member in the two cases.
  for (bool bChunk : {false, true}) {
    CFamilyStateStore store;
    ASSERT_EQ(S_OK, CreateFamilyStates(store));
    FaceRunState* pRun = store.Get(kFaceRun);
    ASSERT_NE(pRun, nullptr);
    // The run flag alone decides this answer: it is false in a new store and follows the flag once
    // set. The flag is cleared again before the cache is tried, so the block source below is shown
    // to work without it.
    EXPECT_FALSE(InFamilyOwnPass(store));
    pRun->bRun = true;
    EXPECT_TRUE(InFamilyOwnPass(store));
    pRun->bRun = false;

    const tagVxRECT block{4, 2, 8, 6};
    BlockSource source;
    // S_FALSE means that the family has no source to offer and is not a failure. It is expected
    // twice: while nothing has been cached, and again once the cache is filled but not yet
    // switched on.
    EXPECT_EQ(S_FALSE, FamilyBlockSource(store, block, source)) << "no cache";
    // The picture is 16 by 8 pixels of 4 bytes, so a row takes 64 bytes and the whole 512. Row y
    // of the pointer table starts at byte 64 * y of the same memory: both descriptions show the
    // same pixels, and the vectors must outlive the calls that read them.
    std::vector<BYTE> bytes(16 * 8 * 4, 7);
    std::vector<BYTE*> rows;
    for (int y = 0; y < 8; ++y) rows.push_back(&bytes[static_cast<size_t>(y) * 16 * 4]);
    tagBufferData whole;
    whole.pBuffer = bytes.data();
    tagBufferDataChunk chunk;
    chunk.ppBuffer = rows.data();
    whole.nWidth = chunk.nWidth = 16;
    whole.nHeight = chunk.nHeight = 8;
    whole.nStride = chunk.nStride = 16 * 4;
    whole.ePixelFormat = chunk.ePixelFormat = PIXEL_ARGB32;
    const tagVxRECT cached{2, 1, 12, 7};
    ASSERT_EQ(S_OK, bChunk ? pRun->cache.PrepareCacheChunk(cached, chunk) : pRun->cache.PrepareCache(cached, whole));
    EXPECT_EQ(S_FALSE, FamilyBlockSource(store, block, source)) << "cache not in use";

    // Filling the cache and using it are separate steps. The flag is set by hand here, and only
    // then does the same request that gave S_FALSE before give S_OK.
    pRun->cache.m_bUseCache = 1;
    ASSERT_EQ(S_OK, FamilyBlockSource(store, block, source));
    const FaceCache& cache = pRun->cache.GetFaceCache();
    // Just one of the two shapes is offered. For a cache made from a single buffer the chunk
    // pointer must be null, which is how a reader of the source can tell them apart.
    EXPECT_EQ(source.pChunk, bChunk ? &cache.cacheBufferDataChunk : nullptr);
    if (!bChunk) {
      EXPECT_EQ(source.pBuffer, &cache.cacheBufferData);
    }
    // The rectangle comes back relative to the cached area, whose corner is at (2, 1). The block
    // from (4, 2) to (8, 6) becomes 4 - 2 = 2 and 2 - 1 = 1 for the corner, and 8 - 2 = 6 and 6 -
    // 1 = 5 for the far side.
    EXPECT_EQ(source.rect.left, 2);
    EXPECT_EQ(source.rect.top, 1);
    EXPECT_EQ(source.rect.right, 6);
    EXPECT_EQ(source.rect.bottom, 5);
    // This block starts at (0, 0), left of and above the cached corner (2, 1), so part of its
    // pixels are not in the cache. That is answered with E_FAIL and not with S_FALSE, because the
    // cache is in use but cannot serve the request.
    EXPECT_EQ(E_FAIL, FamilyBlockSource(store, tagVxRECT{0, 0, 4, 4}, source)) << "past the cache";
  }
}

TEST(FamilyTable, SharpeningPairsMakeTheSharpnessEffect) {
  for (_FUNCTION_ID id : {FUNCTION_INTERNAL_SHARPNESS_INFO, FUNCTION_SET_SHARP}) {
    // The version selects the table and the identifier the class made from it; the unique_ptr
    // takes the new object. dynamic_cast gives null for a null pointer too, so a table without an
    // entry fails in the same way as one with another class.
    std::unique_ptr<CBaseEffect> effect(EffectClassTable(EFFECT_VERSION_3)(id));
    EXPECT_NE(dynamic_cast<CSharpness*>(effect.get()), nullptr) << id;
  }
}

}  // namespace

#include <tuple>

#include "retouch/effect/geometry/WarpingContainer.h"
#include "retouch/effect/masks/SelectionTool.h"
#include "retouch/pipeline/DataCaches.h"

namespace {

// The data caches: each is declared by the family whose processors fill it,
// with how the manager checks it before a render; the image's manager makes
// one of each kind, and only the object generator's hands out object patches.
TEST(FamilyTable, EachCacheIsDeclaredByTheFamilyThatFillsIt) {
  using Kind = std::tuple<std::string, CACHE_CHECK, bool>;  // family, check, handed out while off
  // Written out in full so that a changed check or flag is noticed, not only a missing cache. The
  // last value is true for the two warp caches alone: those are still handed out while caching is
  // switched off. The keys are also the identifiers the manager is asked for further down.
  const std::map<_FUNCTION_ID, Kind> expected = {
      {FUNCTION_SET_SHARP, {"sharpness", CACHE_CHECK_TASKS, false}},
      {FUNCTION_INTERNAL_GENERATE_SPOT, {"face", CACHE_CHECK_ITEMS, false}},
      {FUNCTION_INTERNAL_GENERATE_OBJECT, {"face", CACHE_CHECK_ITEMS, false}},
      {FUNCTION_SET_EYEBAGREMOVAL, {"face", CACHE_CHECK_SETTING, false}},
      {FUNCTION_SET_EYEENLARGE, {"face", CACHE_CHECK_SETTING, false}},
      {FUNCTION_SET_FACETHINNING, {"face", CACHE_CHECK_SETTING, false}},
      {FUNCTION_SET_CLARITY, {"clarity", CACHE_CHECK_TASKS, false}},
      {FUNCTION_SET_GENERATE_WARP, {"warp", CACHE_CHECK_ITEMS, true}},
      {FUNCTION_SET_APPLY_WARP, {"warp", CACHE_CHECK_TASKS, true}},
      {FUNCTION_SET_LIGHT, {"light detail", CACHE_CHECK_TASKS, false}},
      {FUNCTION_GET_SKINTONE_INFO, {"skin tone", CACHE_CHECK_TASKS, false}},
      {FUNCTION_SET_LENS_BLUR_MASK, {"masked detail", CACHE_CHECK_TASKS, false}},
      {FUNCTION_GET_COLORSPLASH_INFO, {"colour", CACHE_CHECK_TASKS, false}},
      {FUNCTION_GET_COLORSPLASH_INFO_MASK, {"masked colour", CACHE_CHECK_TASKS, false}},
      {FUNCTION_SET_DEHAZE, {"dehaze", CACHE_CHECK_TASKS, false}},
  };
  std::map<_FUNCTION_ID, Kind> declared;
  std::set<int> orders;
  size_t nCount = 0;
  const EffectFamily* const* families = EffectFamilies(nCount);
  for (size_t f = 0; f < nCount; ++f) {
    const EffectFamily& family = *families[f];
    for (size_t i = 0; family.pSteps && i < family.pSteps->nDataCaches; ++i) {
      const DataCacheKind& kind = family.pSteps->pDataCaches[i];
      EXPECT_TRUE(declared.emplace(kind.id, Kind{family.pszName, kind.eCheck, kind.bWhileDisabled}).second)
          << PairName(kind.id, 0) << " has two caches";
      // The kinds are sorted by this number in AllDataCacheKinds, so a repeated one would leave
      // their sequence to the family list.
      EXPECT_TRUE(orders.insert(kind.nOrder).second) << "two caches at order " << kind.nOrder;
      // Served by a processor row or by a front step.
      bool bServed = false;
      // Looks for the cache's task among the family's rows first and then among its front steps.
      // The second search is needed for tasks that run ahead of the blocks and may have no
      // processor row, such as the spot and object generators.
      for (size_t r = 0; r < family.nRows; ++r) bServed = bServed || family.pRows[r].id == kind.id;
      for (size_t r = 0; r < family.pSteps->nFront; ++r) bServed = bServed || family.pSteps->pFront[r].id == kind.id;
      EXPECT_TRUE(bServed) << family.pszName << " declares a cache for a task it does not serve: " << kind.id;
      ASSERT_NE(kind.pfnMake, nullptr) << kind.id;
      // The factory is called without an owner: this shows that a cache object can be made, not
      // that it can be filled. The object goes away at the end of the pass.
      std::unique_ptr<CBaseDataCache> made(kind.pfnMake(nullptr));
      EXPECT_NE(made, nullptr) << kind.id;
    }
  }
  EXPECT_EQ(declared, expected);
  ASSERT_EQ(AllDataCacheKinds().size(), declared.size());
  // Neighbours are compared from the second entry on, so a list of none or one passes. The size
  // was asserted just before, which rules out an empty list standing in for a sorted one.
  for (size_t i = 1; i < AllDataCacheKinds().size(); ++i)
    EXPECT_LT(AllDataCacheKinds()[i - 1]->nOrder, AllDataCacheKinds()[i]->nOrder);

  CDataCacheManager manager(nullptr);
  // Two identifiers that led to the same object would clash at the insertion. Each kind needs a
  // cache of its own, since contents and checks of one task must not stand in for those of
  // another.
  std::set<CBaseDataCache*> caches;
  for (const auto& entry : expected) {
    CBaseDataCache* cache = manager.GetCacheObject(entry.first);
    ASSERT_NE(cache, nullptr) << entry.first;
    EXPECT_TRUE(caches.insert(cache).second) << entry.first;
    // An equality of two truth values: the object generator's cache must have patches and each
    // other cache must have none. Testing only the first half would let a further cache offer
    // patches unnoticed.
    EXPECT_EQ(cache->ObjectPatches() != nullptr, entry.first == FUNCTION_INTERNAL_GENERATE_OBJECT) << entry.first;
  }
  // The grain task has no declared cache, so the manager answers null for it; callers have to test
  // the result. The line after it checks that the manager's direct access to the patches leads to
  // the same object as the way through the cache.
  EXPECT_EQ(manager.GetCacheObject(FUNCTION_SET_GRAIN), nullptr);
  EXPECT_EQ(manager.GetObjectPatches(), manager.GetCacheObject(FUNCTION_INTERNAL_GENERATE_OBJECT)->ObjectPatches());
}

// The records an image object keeps for a family outside its renders: each
// is kept by one family, and the image reaches the warp's handler, the
// selection outlines and their data only through them.
TEST(FamilyTable, EachRecordIsKeptByOneFamily) {
  struct Row {
    const char* pszRecord;
    bool (*pfnKept)(const FamilyRecords&);
    const char* pszFamily;
  };
// A macro because the member's name is needed twice: as text for the messages and as code inside
// the lambda. A lambda that captured the member could not be stored in the plain function pointer
// of the row.
#define VX_RECORD(member, family) {#member, [](const FamilyRecords& r) { return r.member != nullptr; }, family}
  const Row rows[] = {
      VX_RECORD(pfnSetUp, "warp"),
      VX_RECORD(pfnBeforeClear, "warp"),
      VX_RECORD(pfnReleaseWarpCaches, "warp"),
      VX_RECORD(pfnAddSelectionLine, "mask tools"),
      VX_RECORD(pfnClearSelectionLines, "mask tools"),
      VX_RECORD(pfnSelectionLines, "mask tools"),
      VX_RECORD(pfnSelections, "mask tools"),
      VX_RECORD(pfnAddFeaturePoints, "face"),
      VX_RECORD(pfnReleaseLensBlur, "masked detail"),
  };
#undef VX_RECORD
  size_t nCount = 0;
  const EffectFamily* const* families = EffectFamilies(nCount);
  for (const Row& row : rows) {
    std::vector<std::string> keepers;
    for (size_t f = 0; f < nCount; ++f)
      if (families[f]->pSteps && families[f]->pSteps->pRecords && row.pfnKept(*families[f]->pSteps->pRecords))
        keepers.push_back(families[f]->pszName);
    EXPECT_EQ(keepers, std::vector<std::string>{row.pszFamily}) << row.pszRecord;
    // Every family's set-up runs (SetUpFamilyStates); of the others, the
    // image calls the keeper's.
    if (std::string(row.pszRecord) != "pfnSetUp") {
      // Checks the step from a family's records to the merged ones: the function must have arrived
      // there. The set-up is left out because it belongs to each family and is run through
      // SetUpFamilyStates instead of one merged entry.
      EXPECT_TRUE(row.pfnKept(AllFamilyRecords())) << row.pszRecord;
    }
  }

  // An image object's states: the outlines and their data are one record,
  // and the warp's handler is made only for a master with a warping
  // container (clearing effect information asks for it).
  CFamilyStateStore store;
  ASSERT_EQ(S_OK, CreateFamilyStates(store));
  const FamilyRecords& records = AllFamilyRecords();
  ASSERT_NE(records.pfnSelections(store), nullptr);
  // The outlines must be the ones inside the selection record, at the same address. A separate
  // copy would let lines that were added through one path be invisible through the other.
  EXPECT_EQ(records.pfnSelectionLines(store), &records.pfnSelections(store)->m_selectionLineSet);
  // E_POINTER is the sign that no warp handler exists yet, and the calls below use it as a probe.
  // The set-up itself answers S_OK without a master and with a master that has no history, so its
  // result alone does not tell whether a handler was made.
  EXPECT_EQ(E_POINTER, records.pfnBeforeClear(store));
  EXPECT_EQ(S_OK, SetUpFamilyStates(store, nullptr, 2.0f));
  EXPECT_EQ(E_POINTER, records.pfnBeforeClear(store));
  CFamilyStateStore master;
  ASSERT_EQ(S_OK, CreateMasterFamilyStates(master));
  EXPECT_EQ(S_OK, SetUpFamilyStates(store, &master, 2.0f));
  EXPECT_EQ(E_POINTER, records.pfnBeforeClear(store)) << "a master without its warp history";
  // Setting up the master gives it the warp history for a picture of 16 by 16. The image object's
  // set-up has to run again afterwards, because the earlier run had no container to take; the
  // order is master first, then image object.
  ASSERT_EQ(S_OK, SetUpMasterFamilyStates(master, 16, 16));
  EXPECT_EQ(S_OK, SetUpFamilyStates(store, &master, 2.0f));
  EXPECT_EQ(S_OK, records.pfnBeforeClear(store));
  // A reset keeps the handler, but a release takes the states away, and with them the places the
  // records work on. After the release the getters give null and the calls that would have to
  // store something give E_OUTOFMEMORY.
  store.Reset();
  EXPECT_EQ(S_OK, records.pfnBeforeClear(store)) << "a new image keeps the handler";
  store.Release();
  EXPECT_EQ(records.pfnSelections(store), nullptr);
  EXPECT_EQ(records.pfnSelectionLines(store), nullptr);
  EXPECT_EQ(E_OUTOFMEMORY, SetUpFamilyStates(store, &master, 2.0f)) << "no state to keep the handler in";
  tagSelectionLineSet set{};
  set.nMaskID = 1;
  EXPECT_EQ(E_OUTOFMEMORY, records.pfnAddSelectionLine(store, set, false, 1.0f));
}

// What the master image keeps for the picture: the warp history, made anew
// for every picture and handed to the image objects; mesh and liquify
// records are the picture's, the others go to one buffer.
TEST(FamilyTable, TheMasterKeepsThePicturesWarpHistory) {
  struct Row {
    const char* pszRecord;
    bool (*pfnKept)(const MasterRecords&);
  };
#define VX_MASTER_RECORD(member) {#member, [](const MasterRecords& r) { return r.member != nullptr; }}
  // The warp family must keep each of these, so that they all work on the same history. A second
  // keeper of just one of them would split the queries from the data they ask about.
  const Row rows[] = {
      VX_MASTER_RECORD(pfnSetUp),        VX_MASTER_RECORD(pfnWarpingContainer),
      VX_MASTER_RECORD(pfnReady),        VX_MASTER_RECORD(pfnTakes),
      VX_MASTER_RECORD(pfnAddInfo),      VX_MASTER_RECORD(pfnClearInfo),
      VX_MASTER_RECORD(pfnClearById),    VX_MASTER_RECORD(pfnClearAll),
      VX_MASTER_RECORD(pfnQueryMeshCtrlTable), VX_MASTER_RECORD(pfnQueryValidMeshPoint),
      VX_MASTER_RECORD(pfnQueryEnableAddMeshPoint),
  };
#undef VX_MASTER_RECORD
  size_t nCount = 0;
  const EffectFamily* const* families = EffectFamilies(nCount);
  // Summed over the families and later compared with the number of states in a new master store,
  // so a key that was not created, or created under another one's place, shows up.
  size_t nMasterKeys = 0;
  for (const Row& row : rows) {
    std::vector<std::string> keepers;
    for (size_t f = 0; f < nCount; ++f)
      if (families[f]->pSteps && families[f]->pSteps->pMasterRecords &&
          row.pfnKept(*families[f]->pSteps->pMasterRecords))
        keepers.push_back(families[f]->pszName);
    EXPECT_EQ(keepers, std::vector<std::string>{"warp"}) << row.pszRecord;
  }
  for (size_t f = 0; f < nCount; ++f)
    if (families[f]->pSteps) nMasterKeys += families[f]->pSteps->nMasterStates;

  const MasterRecords& records = AllMasterRecords();
  for (int kind : {FUNCTION_EFFECTINFO_WARPMASK, FUNCTION_EFFECTINFO_MESHDATA})
    EXPECT_TRUE(records.pfnTakes(kind)) << kind;
  for (int kind : {FUNCTION_EFFECTINFO_BMASK, FUNCTION_EFFECTINFO_GMASK, FUNCTION_EFFECTINFO_FEATUREPOINTS})
    EXPECT_FALSE(records.pfnTakes(kind)) << kind;

  CFamilyStateStore master;
  ASSERT_EQ(S_OK, CreateMasterFamilyStates(master));
  EXPECT_EQ(master.Count(), nMasterKeys);
  // Creating the states and setting them up are two steps. After the first the store has its
  // places but no picture: it is not ready and has no container. Only the set-up with the
  // picture's size changes that.
  EXPECT_FALSE(records.pfnReady(master, false)) << "no picture yet";
  EXPECT_EQ(nullptr, records.pfnWarpingContainer(master));
  ASSERT_EQ(S_OK, SetUpMasterFamilyStates(master, 16, 8));
  EXPECT_TRUE(records.pfnReady(master, false));
  // Held as a shared pointer across the second set-up. That keeps the old container alive, so the
  // new one cannot be placed at the same address and the comparison below really tells two objects
  // apart. The size is the same both times, so a new history must not depend on a changed size.
  const std::shared_ptr<CWarpingContainer> first = records.pfnWarpingContainer(master);
  ASSERT_NE(nullptr, first);
  ASSERT_EQ(S_OK, SetUpMasterFamilyStates(master, 16, 8));
  EXPECT_NE(first, records.pfnWarpingContainer(master)) << "a new picture starts a new history";

  // The image objects' states and the master's are apart.
  CFamilyStateStore image;
  // The master's records are asked about an image object's store here. It has none of the master's
  // states, so the answer must be false and not a crash or a state of the same name. After its
  // release the master's own store behaves alike.
  ASSERT_EQ(S_OK, CreateFamilyStates(image));
  EXPECT_FALSE(records.pfnReady(image, false));
  master.Release();
  EXPECT_FALSE(records.pfnReady(master, false));
  EXPECT_EQ(E_OUTOFMEMORY, SetUpMasterFamilyStates(master, 16, 8)) << "no state to keep the history in";
}

}  // namespace

#include <functional>
#include <iterator>

#include "retouch/tasks/MaskToolMakers.h"

namespace {

// Makes a setting of the given type with the mask number that Kept asks for. It works for each
// type that has an nMaskID member; the number 3 has to be the same in both places.
template <class TSetting>
TSetting Mask3() {
  TSetting setting;
  setting.nMaskID = 3;
  return setting;
}

// Whether the maker keeps a setting of mask 3.
template <class TMaker, class TSetting, class TFn>
HRESULT Kept(TMaker& maker, HRESULT (TFn::*pfnGet)(int, TSetting&)) {
  TSetting setting;
  return (maker.*pfnGet)(3, setting);
}
// A pointer to a const member function is a different type from one to a plain member function, so
// the getters need both forms. The right one is picked from the type of the argument.
template <class TMaker, class TSetting, class TFn>
HRESULT Kept(TMaker& maker, HRESULT (TFn::*pfnGet)(int, TSetting&) const) {
  TSetting setting;
  return (maker.*pfnGet)(3, setting);
}

// An image object's mask makers come from the one family that draws the
// masks; removing a mask's setting by its kind removes that kind's only.
TEST(FamilyTable, OneFamilyMakesTheImagesMaskMakers) {
  size_t nCount = 0;
  const EffectFamily* const* families = EffectFamilies(nCount);
  std::vector<std::string> makers;
  for (size_t f = 0; f < nCount; ++f)
    if (families[f]->pSteps && families[f]->pSteps->pfnMaskMakers) makers.push_back(families[f]->pszName);
  EXPECT_EQ(makers, std::vector<std::string>{"mask tools"});

  // The caller owns the returned object. All makers are reached through it, so the settings added
  // below live as long as this pointer.
  std::unique_ptr<IMaskMakers> masks(CreateMaskMakers());
  ASSERT_NE(masks, nullptr);
  // Each kind's setting of mask 3: how it is given and whether it is kept.
  struct Kind {
    int nKind;
    // Two callables per kind with the same signature: one gives the setting, the other asks for
    // it. They hide that each maker has its own setting type, which lets one loop treat them
    // alike.
    std::function<HRESULT(IMaskMakers&)> add, kept;
  };
  const Kind kinds[] = {
      {FUNCTION_EFFECTINFO_BMASK, [](IMaskMakers& m) { return m.AddBrushSetting(Mask3<tBrushSetting>()); },
       [](IMaskMakers& m) { return Kept(m.BrushStore(), &CBrushInfoContainer::GetBrushSetting); }},
      {FUNCTION_EFFECTINFO_GMASK, [](IMaskMakers& m) { return m.AddGradientSetting(Mask3<tGradientSetting>()); },
       [](IMaskMakers& m) { return Kept(m.Gradients(), &CGradientAdjustment::GetGradientSetting); }},
      {FUNCTION_EFFECTINFO_RAWMASK, [](IMaskMakers& m) { return m.AddRawMaskSetting(Mask3<tRawMaskSetting>()); },
       [](IMaskMakers& m) { return Kept(m.RawMasks(), &CRawMaskAdjustment::GetRawMaskSetting); }},
      {FUNCTION_EFFECTINFO_EMASK, [](IMaskMakers& m) { return m.AddEllipseSetting(Mask3<tEllipseSetting>()); },
       [](IMaskMakers& m) { return Kept(m.Ellipses(), &CEllipseAdjustment::GetEllipseSetting); }},
      {FUNCTION_EFFECTINFO_CIRCLEMASK,
       [](IMaskMakers& m) { return m.AddCircleFocusSetting(Mask3<CircleFocusMaskSetting>()); },
       [](IMaskMakers& m) { return Kept(m.Focus(), &CFocusAdjustment::GetCircleFocusSetting); }},
      {FUNCTION_EFFECTINFO_LINEARMASK,
       [](IMaskMakers& m) { return m.AddLinearFocusSetting(Mask3<LinearFocusMaskSetting>()); },
       [](IMaskMakers& m) { return Kept(m.Focus(), &CFocusAdjustment::GetLinearFocusSetting); }},
  };
  // All kinds get the same mask number before anything is removed. That is the point of the setup:
  // if a removal went by the number alone, the settings of the other kinds would vanish with it.
  for (const Kind& k : kinds) ASSERT_EQ(S_OK, k.add(*masks)) << k.nKind;
  masks->RemoveSetting(FUNCTION_EFFECTINFO_COMPMASK, 3);
  for (const Kind& k : kinds) EXPECT_EQ(S_OK, k.kept(*masks)) << "a kind without makers removes nothing: " << k.nKind;
  // The removals add up, so after step i the kinds up to i are gone and the later ones are still
  // there. After the second step the brush and gradient settings give E_INVALIDARG and the other
  // four S_OK. The circle and linear kinds share one maker, so the last two steps also show that
  // it keeps them apart.
  for (size_t i = 0; i < std::size(kinds); ++i) {
    masks->RemoveSetting(kinds[i].nKind, 3);
    for (size_t j = 0; j < std::size(kinds); ++j)
      EXPECT_EQ(j <= i ? E_INVALIDARG : S_OK, kinds[j].kept(*masks))
          << "kind " << kinds[j].nKind << " after removing kind " << kinds[i].nKind;
  }
}

}  // namespace

// ---- the record translation's lists ----

namespace {

using TaskIds = std::vector<std::pair<int, int>>;  // (function identifier, effect version)

// Reduces a list to identifier and version, in the list's order, so that it can be compared with
// the tables below and printed by the test framework when it differs. The settings inside the
// tasks are not compared.
TaskIds IdsOf(const TaskInfoList& list) {
  TaskIds out;
  for (const auto& task : list) out.emplace_back(task->eFunctionID, task->eEffectVersion);
  return out;
}

// Records whose lists depend on their setting: with an effect.
tagTaskInfo WithFillLight(tagTaskInfo r) {
  // Takes the record by value and returns the changed copy, as the other helpers here do, so they
  // all fit the same function pointer in the table. The identifier and version the caller set
  // beforehand stay as they are.
  r.tagToneSetting.nFillLight = 30;
  return r;
}
tagTaskInfo WithGlow(tagTaskInfo r) {
  r.tagHDRSetting.nGlow_strength = 40;
  return r;
}
tagTaskInfo WithMesh(tagTaskInfo r) {
  // A mesh record needs both parts: the identifier in the first slot and the count that says one
  // slot is filled.
  r.tagMeshWarpSetting.nMeshID[0] = 3;
  r.tagMeshWarpSetting.nCount = 1;
  return r;
}
tagTaskInfo WithLiquify(tagTaskInfo r) {
  r.tagLiquifySetting.nWarpMaskID = 4;
  return r;
}
// The plain case has a function too, so that the loop can call the pointer without testing for
// null.
tagTaskInfo AsRecorded(tagTaskInfo r) { return r; }

}  // namespace

// Every row of the translation's two tables: the record of an identifier at
// a version, in picture or video mode, and the tasks and information tasks
// it gives, in order.
TEST(FamilyTable, RecordsBuildTheirTaskLists) {
  struct Case {
    int id;
    int version;
    bool bVideo;
    tagTaskInfo (*pfnRecord)(tagTaskInfo);
    TaskIds tasks;
    TaskIds infoTasks;
  };
  // Short name for the plain case, which most rows use. Rows with another function expect lists
  // that depend on the setting.
  const auto same = &AsRecorded;
  // The version of a task need not be that of the record. HDR at version 5 gives tasks of version
  // 3, and the tone mask at 8 gives its exposure task at 8 but its own at 3. Noise at version 10
  // in video mode gives four tasks of version 5, the creating one first. An empty pair of lists is
  // a valid answer for a record that has no effect.
  const Case kCases[] = {
      // One main object, version 3 only.
      {FUNCTION_SET_BLACKWHITE, 3, false, same, {{FUNCTION_SET_BLACKWHITE, 3}}, {}},
      {FUNCTION_GET_BUFFER, 3, false, same, {{FUNCTION_GET_BUFFER, 3}}, {}},
      {FUNCTION_SET_REDEYERECOVERY, 3, false, same, {{FUNCTION_SET_REDEYERECOVERY, 3}}, {}},
      {FUNCTION_GET_HISTOGRAM, 3, false, same, {{FUNCTION_GET_HISTOGRAM, 3}}, {}},
      {FUNCTION_GET_LEVEL_HISTOGRAM, 3, false, same, {{FUNCTION_GET_LEVEL_HISTOGRAM, 3}}, {}},
      {FUNCTION_GET_LEVEL_RGB_HISTOGRAM, 3, false, same, {{FUNCTION_GET_LEVEL_RGB_HISTOGRAM, 3}}, {}},
      {FUNCTION_GET_TONECURVE_HISTOGRAM, 3, false, same, {{FUNCTION_GET_TONECURVE_HISTOGRAM, 3}}, {}},
      {FUNCTION_GET_TONECURVE_RGB_HISTOGRAM, 3, false, same, {{FUNCTION_GET_TONECURVE_RGB_HISTOGRAM, 3}}, {}},
      {FUNCTION_DETECT_RED_EYE, 3, false, same, {{FUNCTION_DETECT_RED_EYE, 3}}, {}},
      {FUNCTION_GET_HSL_TAT_MAP, 3, false, same, {{FUNCTION_GET_HSL_TAT_MAP, 3}}, {}},
      {FUNCTION_GET_TONECURVE_TAT_MAP, 3, false, same, {{FUNCTION_GET_TONECURVE_TAT_MAP, 3}}, {}},
      {FUNCTION_DETECT_SPOT_REMOVE, 3, false, same, {{FUNCTION_DETECT_SPOT_REMOVE, 3}}, {}},
      {FUNCTION_SET_LEVEL, 3, false, same, {{FUNCTION_SET_LEVEL, 3}}, {}},
      {FUNCTION_SET_HSLCOLOR, 3, false, same, {{FUNCTION_SET_HSLCOLOR, 3}}, {}},
      {FUNCTION_SET_SHARP_MASK, 3, false, same, {{FUNCTION_SET_SHARP_MASK, 3}}, {}},
      {FUNCTION_SET_CROPROTATE, 3, false, same, {{FUNCTION_SET_CROPROTATE, 3}}, {}},
      {FUNCTION_SET_CLARITY, 3, false, same, {{FUNCTION_SET_CLARITY, 3}}, {}},
      {FUNCTION_SET_CLARITY_MASK, 3, false, same, {{FUNCTION_SET_CLARITY_MASK, 3}}, {}},
      {FUNCTION_SET_SATURATION, 3, false, same, {{FUNCTION_SET_SATURATION, 3}}, {}},
      {FUNCTION_GET_LIGHTING_INFO, 3, false, same, {{FUNCTION_GET_LIGHTING_INFO, 3}}, {}},
      {FUNCTION_SET_SATURATION_MASK, 3, false, same, {{FUNCTION_SET_SATURATION_MASK, 3}}, {}},
      {FUNCTION_SET_SHOW_MASK, 3, false, same, {{FUNCTION_SET_SHOW_MASK, 3}}, {}},
      {FUNCTION_SET_LEVEL_RGB, 3, false, same, {{FUNCTION_SET_LEVEL_RGB, 3}}, {}},
      {FUNCTION_SET_WHITENTOOTH_MASK, 3, false, same, {{FUNCTION_SET_WHITENTOOTH_MASK, 3}}, {}},
      {FUNCTION_SET_DODGEBURN_MASK, 3, false, same, {{FUNCTION_SET_DODGEBURN_MASK, 3}}, {}},
      {FUNCTION_SET_TONECURVE, 3, false, same, {{FUNCTION_SET_TONECURVE, 3}}, {}},
      {FUNCTION_SET_TONECURVE_RGB, 3, false, same, {{FUNCTION_SET_TONECURVE_RGB, 3}}, {}},
      {FUNCTION_SET_BWTINT, 3, false, same, {{FUNCTION_SET_BWTINT, 3}}, {}},
      {FUNCTION_SET_BLACKWHITE_MASK, 3, false, same, {{FUNCTION_SET_BLACKWHITE_MASK, 3}}, {}},
      {FUNCTION_SET_BLUR_MASK, 3, false, same, {{FUNCTION_SET_BLUR_MASK, 3}}, {}},
      {FUNCTION_SET_SKINSMOOTH, 3, false, same, {{FUNCTION_SET_SKINSMOOTH, 3}}, {}},
      {FUNCTION_SET_HSLCOLOR_MASK, 3, false, same, {{FUNCTION_SET_HSLCOLOR_MASK, 3}}, {}},
      {FUNCTION_SET_EXPOSURE_MASK, 3, false, same, {{FUNCTION_SET_EXPOSURE_MASK, 3}}, {}},
      {FUNCTION_SET_COLORREPLACE, 3, false, same, {{FUNCTION_SET_COLORREPLACE, 3}}, {}},
      {FUNCTION_SET_COLORREPLACE_MASK, 3, false, same, {{FUNCTION_SET_COLORREPLACE_MASK, 3}}, {}},
      {FUNCTION_SET_SPLITTONE, 3, false, same, {{FUNCTION_SET_SPLITTONE, 3}}, {}},
      // The other identifiers, by version.
      {FUNCTION_SET_DEHAZE, 9, false, same, {{FUNCTION_SET_DEHAZE, 9}}, {}},
      // The global record is the masked setting without masks.
      {FUNCTION_SET_DEFRINGE, 9, false, same, {{FUNCTION_SET_MASK_DEFRINGE, 9}}, {}},
      {FUNCTION_SET_MASK_DEFRINGE, 9, false, same, {{FUNCTION_SET_MASK_DEFRINGE, 9}}, {}},
      {FUNCTION_SET_BW_MASK, 9, false, same, {{FUNCTION_SET_BW_MASK, 9}}, {}},
      {FUNCTION_SET_COLOR_SPLASH_MASK, 9, false, same, {{FUNCTION_SET_COLOR_SPLASH_MASK, 9}},
       {{FUNCTION_GET_COLORSPLASH_INFO_MASK, 9}}},
      {FUNCTION_SET_CAMERACORRECT, 9, false, same,
       {{FUNCTION_SET_CAMERACORRECT_EXPOSURE, 9}, {FUNCTION_SET_CAMERACORRECT, 9}}, {}},
      {FUNCTION_SET_CAMERACORRECT, 8, false, same,
       {{FUNCTION_SET_CAMERACORRECT_EXPOSURE, 8}, {FUNCTION_SET_CAMERACORRECT, 8}}, {}},
      {FUNCTION_SET_CAMERACORRECT, 6, false, same, {{FUNCTION_SET_EXPOSURE_MASK, 6}, {FUNCTION_SET_CAMERACORRECT, 6}}, {}},
      {FUNCTION_SET_CAMERACORRECT, 3, false, same, {{FUNCTION_SET_EXPOSURE_MASK, 3}, {FUNCTION_SET_CAMERACORRECT, 3}}, {}},
      {FUNCTION_SET_COLORSPLASH, 8, false, same, {{FUNCTION_SET_COLORSPLASH, 8}}, {{FUNCTION_GET_COLORSPLASH_INFO, 8}}},
      {FUNCTION_SET_COLORSPLASH_MASK, 8, false, same, {{FUNCTION_SET_COLORSPLASH_MASK, 8}},
       {{FUNCTION_GET_COLORSPLASH_INFO_MASK, 8}}},
      {FUNCTION_SET_HUESHIFT, 8, false, same, {{FUNCTION_SET_HUESHIFT, 8}}, {}},
      {FUNCTION_SET_TONE, 8, false, same, {{FUNCTION_SET_EXPOSURE_MASK, 8}, {FUNCTION_SET_TONE, 8}}, {}},
      {FUNCTION_SET_TONE, 8, false, &WithFillLight,
       {{FUNCTION_SET_LIGHT, 8}, {FUNCTION_SET_EXPOSURE_MASK, 8}, {FUNCTION_SET_TONE, 8}},
       {{FUNCTION_GET_LIGHTING_INFO, 8}}},
      {FUNCTION_SET_TONE, 6, false, &WithFillLight,
       {{FUNCTION_SET_LIGHT, 6}, {FUNCTION_SET_EXPOSURE_MASK, 6}, {FUNCTION_SET_TONE, 6}},
       {{FUNCTION_GET_LIGHTING_INFO, 6}}},
      {FUNCTION_SET_TONE, 4, false, &WithFillLight,
       {{FUNCTION_SET_LIGHT, 4}, {FUNCTION_SET_EXPOSURE_MASK, 4}, {FUNCTION_SET_TONE, 4}},
       {{FUNCTION_GET_LIGHTING_INFO, 4}}},
      {FUNCTION_SET_TONE, 3, false, &WithFillLight,
       {{FUNCTION_SET_LIGHT, 3}, {FUNCTION_SET_EXPOSURE_MASK, 3}, {FUNCTION_SET_TONE, 3}},
       {{FUNCTION_GET_LIGHTING_INFO, 3}}},
      {FUNCTION_SET_TONE_MASK, 8, false, same, {{FUNCTION_SET_EXPOSURE_MASK, 8}, {FUNCTION_SET_TONE_MASK, 3}}, {}},
      {FUNCTION_SET_TONE_MASK, 3, false, same, {{FUNCTION_SET_EXPOSURE_MASK, 3}, {FUNCTION_SET_TONE_MASK, 3}}, {}},
      {FUNCTION_SET_EYEENLARGE, 7, false, same, {{FUNCTION_SET_EYEENLARGE, 7}}, {}},
      {FUNCTION_SET_FACETHINNING, 7, false, same, {{FUNCTION_SET_FACETHINNING, 7}}, {}},
      {FUNCTION_SET_EYEBAGREMOVAL, 7, false, same, {{FUNCTION_SET_EYEBAGREMOVAL, 7}},
       {{FUNCTION_GET_EYEBAGREMOVAL_INFO, 7}}},
      {FUNCTION_SET_LENS_BLUR_MASK, 7, false, same,
       {{FUNCTION_INTERNAL_BLUR_INFO, 7}, {FUNCTION_SET_LENS_BLUR_MASK, 7}}, {}},
      {FUNCTION_SET_BWTINT_MASK, 7, false, same, {{FUNCTION_SET_BWTINT_MASK, 7}}, {}},
      {FUNCTION_SET_MEAN_BLUR_MASK, 7, false, same, {{FUNCTION_SET_MEAN_BLUR_MASK, 7}}, {}},
      {FUNCTION_SET_SKINTONE, 6, false, same, {{FUNCTION_SET_SKINTONE, 6}}, {}},
      {FUNCTION_SET_GRAIN, 6, false, same, {{FUNCTION_SET_GRAIN, 6}}, {}},
      {FUNCTION_SET_POST_VIGNETTE, 6, false, same, {{FUNCTION_SET_POST_VIGNETTE, 6}}, {}},
      {FUNCTION_SET_POST_VIGNETTE, 3, false, same, {{FUNCTION_SET_POST_VIGNETTE, 3}}, {}},
      {FUNCTION_SET_GOSMER_PROPERTY, 5, false, same, {{FUNCTION_SET_GOSMER_PROPERTY, 5}}, {}},
      {FUNCTION_SET_NEW_SEGMENT, 5, false, same, {{FUNCTION_SET_NEW_SEGMENT, 5}}, {}},
      {FUNCTION_SET_NOISE, 10, true, same,
       {{FUNCTION_INTERNAL_CREATE_NOISE, 5}, {FUNCTION_INTERNAL_NOISE_INFO, 5}, {FUNCTION_INTERNAL_RELEASE_DENOISE, 5},
        {FUNCTION_SET_NOISE, 5}},
       {}},
      {FUNCTION_SET_NOISE, 5, false, same,
       {{FUNCTION_INTERNAL_NOISE_INFO, 5}, {FUNCTION_INTERNAL_RELEASE_DENOISE, 5}, {FUNCTION_SET_NOISE, 5}}, {}},
      {FUNCTION_SET_NOISE, 4, true, same,
       {{FUNCTION_INTERNAL_NOISE_INFO, 4}, {FUNCTION_INTERNAL_RELEASE_DENOISE, 4}, {FUNCTION_SET_NOISE, 4}}, {}},
      {FUNCTION_SET_NOISE, 3, true, same, {{FUNCTION_INTERNAL_NOISE_INFO, 3}, {FUNCTION_SET_NOISE, 3}}, {}},
      {FUNCTION_SET_NOISE_MASK, 5, false, same, {{FUNCTION_SET_NOISE_MASK, 5}}, {}},
      {FUNCTION_SET_NOISE_MASK, 4, false, same, {{FUNCTION_SET_NOISE_MASK, 4}}, {}},
      {FUNCTION_SET_NOISE_MASK, 3, false, same, {{FUNCTION_SET_NOISE_MASK, 3}}, {}},
      {FUNCTION_SET_HDR, 5, false, same, {}, {}},
      {FUNCTION_SET_HDR, 5, false, &WithGlow, {{FUNCTION_SET_HDR, 3}}, {{FUNCTION_GET_HDR_INFO, 3}}},
      {FUNCTION_SET_HDR, 5, true, &WithGlow, {{FUNCTION_INTERNAL_CREATE_HDR, 5}, {FUNCTION_SET_HDR, 3}},
       {{FUNCTION_GET_HDR_INFO, 3}}},
      {FUNCTION_SET_HDR, 3, true, same, {}, {}},
      {FUNCTION_SET_HDR, 3, true, &WithGlow, {{FUNCTION_SET_HDR, 3}}, {{FUNCTION_GET_HDR_INFO, 3}}},
      {FUNCTION_DETECT_AUTO_TONE, 4, false, same, {{FUNCTION_DETECT_AUTO_TONE, 3}}, {}},
      {FUNCTION_DETECT_AUTO_WB, 4, false, same, {{FUNCTION_DETECT_AUTO_WB, 3}}, {}},
      {FUNCTION_DETECT_AUTO_WB, 3, false, same, {{FUNCTION_DETECT_AUTO_WB, 3}}, {}},
      {FUNCTION_SET_WB, 4, false, same, {{FUNCTION_SET_WB, 4}}, {}},
      {FUNCTION_SET_WB, 3, false, same, {{FUNCTION_SET_WB, 3}}, {}},
      {FUNCTION_SET_WB_MASK, 4, false, same, {{FUNCTION_SET_WB_MASK, 4}}, {}},
      {FUNCTION_SET_WB_MASK, 3, false, same, {{FUNCTION_SET_WB_MASK, 3}}, {}},
      {FUNCTION_SET_SPOT, 3, false, same, {{FUNCTION_INTERNAL_GENERATE_SPOT, 3}, {FUNCTION_SET_APPLY_SPOT, 3}}, {}},
      {FUNCTION_SET_OBJECTCLONE, 3, false, same,
       {{FUNCTION_INTERNAL_GENERATE_OBJECT, 3}, {FUNCTION_SET_APPLY_OBJECT, 3}}, {}},
      {FUNCTION_SET_WRINKLEREMOVAL, 3, false, same,
       {{FUNCTION_INTERNAL_GENERATE_OBJECT, 3}, {FUNCTION_SET_APPLY_OBJECT, 3}}, {}},
      {FUNCTION_SET_MESHWARP, 3, false, same, {}, {}},
      {FUNCTION_SET_MESHWARP, 3, false, &WithMesh, {{FUNCTION_SET_APPLY_WARP, 3}}, {{FUNCTION_SET_GENERATE_WARP, 3}}},
      {FUNCTION_SET_LIQUIFY, 3, false, same, {}, {}},
      {FUNCTION_SET_LIQUIFY, 3, false, &WithLiquify, {{FUNCTION_SET_APPLY_WARP, 3}},
       {{FUNCTION_SET_GENERATE_WARP, 3}}},
      {FUNCTION_SET_SHARP, 3, false, same, {{FUNCTION_INTERNAL_SHARPNESS_INFO, 3}, {FUNCTION_SET_SHARP, 3}}, {}},
      {FUNCTION_SET_VIGNETTE, 3, false, same, {{FUNCTION_INTERNAL_VIGNETTE_MASK, 3}, {FUNCTION_SET_VIGNETTE, 3}}, {}},
      {FUNCTION_SET_LENSCORRECT, 3, false, same,
       {{FUNCTION_INTERNAL_LENSCORRECT, 3}, {FUNCTION_SET_LENSCORRECT, 3}}, {}},
      {FUNCTION_SET_LIGHT, 3, false, same, {}, {}},
      {FUNCTION_SET_LIGHT, 3, true, &WithFillLight, {{FUNCTION_SET_LIGHT, 3}}, {{FUNCTION_GET_LIGHTING_INFO, 3}}},
  };
  for (bool bVideo : {false, true}) {
    // The mode belongs to the object, so each of the two passes gets a new one and sets the mode
    // before the first record. The property is passed as one byte, which is why the size is 1.
    CImageRetouch retouch(L"", nullptr, L"");
    signed char flag = bVideo ? 1 : 0;
    ASSERT_EQ(S_OK, retouch.ConfigProperty(RETOUCH_PROPERTY_SET_VIDEO_MODE, 1, &flag));
    for (const Case& c : kCases) {
      // Cases of the other mode are skipped here and run in the other pass, so each row is checked
      // once.
      if (c.bVideo != bVideo) continue;
      tagTaskInfo record;
      record.functionId = c.id;
      record.effectVersion = c.version;
      // The identifier and version are filled in first and the setting last, so the helper works
      // on the finished record and returns it whole.
      record = c.pfnRecord(record);
      TaskInfoList tasks, infoTasks;
      const std::string name = PairName(static_cast<_FUNCTION_ID>(c.id), c.version) + (bVideo ? " video" : "");
      // The filter is called directly with new, empty lists for each record, so nothing carries
      // over between rows. It answers S_OK also where both lists stay empty, as for a light record
      // without an effect.
      EXPECT_EQ(S_OK, retouch.m_fnSourceFilter(record, tasks, infoTasks)) << name;
      // The comparison includes the order: a helper task such as the noise information has to come
      // ahead of the task that uses it, and the main task comes last.
      EXPECT_EQ(c.tasks, IdsOf(tasks)) << name;
      EXPECT_EQ(c.infoTasks, IdsOf(infoTasks)) << name;
    }
  }
}
