// The two collection-cache files stay a matching pair: after a failed write, and while two
// processes store and read them in one cache folder at once.
#include "engine/collection_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "test_support/self_child.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using testing::child_variable;
using testing::read_bytes;
using testing::reported;
using testing::TempFolder;

// A collection that names the hash it was made for, in every item.
std::vector<Json> collection_for(const std::string& hash, int size) {
  std::vector<Json> items;
  for (int i = 0; i < size; ++i) items.push_back(Json{{"made_for", hash}, {"n", i}});
  return items;
}

// How many items of a hit were made for another hash.
int foreign_items(const std::vector<Json>& items, const std::string& hash) {
  int foreign = 0;
  for (const auto& item : items) foreign += item["made_for"] != hash;
  return foreign;
}

TEST(CollectionCache, StoresThenReadsThePair) {
  TempFolder scratch;
  const auto cache = scratch.path() / "project/.quarnelox_cache";
  EXPECT_EQ(read_collection_cache(cache, "1a"), std::nullopt) << "no folder yet";
  const auto items = collection_for("1a", 3);
  store_collection_cache(cache, items, "1a");
  EXPECT_EQ(read_collection_cache(cache, "1a"), items);
  EXPECT_EQ(read_collection_cache(cache, "1b"), std::nullopt);
  EXPECT_EQ(read_bytes(cache / "files_hash.txt"), "1a");
}

TEST(CollectionCache, AFailedCollectionWriteLeavesNoHashBesideTheOldCollection) {
  TempFolder scratch;
  const auto cache = scratch.path() / ".quarnelox_cache";
  store_collection_cache(cache, collection_for("old", 2), "old");
  // An old collection that no rename can replace: a folder that holds something.
  fs::remove(cache / "collected_tests.json");
  fs::create_directories(cache / "collected_tests.json" / "blocker");
  store_collection_cache(cache, collection_for("new", 2), "new");
  EXPECT_FALSE(fs::exists(cache / "files_hash.txt"));
  EXPECT_EQ(read_collection_cache(cache, "new"), std::nullopt);
  EXPECT_EQ(read_collection_cache(cache, "old"), std::nullopt);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(cache)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"collected_tests.json", "collection.lock"}))
      << "no temporary file is left";
}

// A cache that this user may read but not write may have no lock file that can be opened; as
// root we stand for that with a folder or a link under the lock's name, which the lock refuses.
TEST(CollectionCache, WithoutALockFileToOpenThePairIsReadUnlockedAndNothingIsStored) {
  for (const bool folder : {true, false}) {
    TempFolder scratch;
    const auto cache = scratch.path() / ".quarnelox_cache";
    const auto items = collection_for("1a", 2);
    store_collection_cache(cache, items, "1a");
    const std::string stored = read_bytes(cache / "collected_tests.json");
    fs::remove(cache / "collection.lock");
    if (folder) {
      fs::create_directory(cache / "collection.lock");
    } else {
      fs::create_symlink(scratch.path() / "target", cache / "collection.lock");
    }
    EXPECT_EQ(read_collection_cache(cache, "1a"), items) << "folder: " << folder;
    EXPECT_EQ(read_collection_cache(cache, "1b"), std::nullopt) << "folder: " << folder;
    store_collection_cache(cache, collection_for("1b", 1), "1b");
    EXPECT_EQ(read_bytes(cache / "collected_tests.json"), stored) << "folder: " << folder;
    EXPECT_EQ(read_bytes(cache / "files_hash.txt"), "1a") << "folder: " << folder;
    EXPECT_FALSE(fs::exists(scratch.path() / "target")) << "the link is never followed";
  }
}

// Run as a child: stores collections for its own few hashes in turn and reads back its own and
// the other child's, checking each hit against the hash it asked for. Hashes come back again
// and again, so a reader that asks for the hash a writer is about to store is common.
TEST(CollectionCacheRaceChild, StoresAndReads) {
  const std::string folder = child_variable("QLX_CACHE_RACE_FOLDER");
  if (folder.empty()) GTEST_SKIP() << "runs only as a child of the race test";
  const std::string id = child_variable("QLX_CACHE_RACE_ID");
  int hits = 0, wrong = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string other = id == "a" ? "b" : "a";
    const std::string hash = id + std::to_string(i % 4);
    store_collection_cache(folder, collection_for(hash, 50), hash);
    for (const std::string& asked :
         {hash, other + std::to_string(i % 4), other + std::to_string((i + 1) % 4)}) {
      const auto read = read_collection_cache(folder, asked);
      if (!read) {
        ++wrong;  // a cut file would read as a damaged cache
      } else if (*read) {
        ++hits;
        wrong += foreign_items(**read, asked) > 0;
      }
    }
  }
  std::printf("@@ hits=%d\n@@ wrong=%d\n", hits, wrong);
}

TEST(CollectionCache, TwoProcessesStoringAtOnceNeverLeaveAMismatchedPair) {
  TempFolder scratch;
  const auto cache = scratch.path() / ".quarnelox_cache";
  tl::expected<CapturedChild, std::string> children[2];
  std::thread runners[2];
  for (int k = 0; k < 2; ++k) {
    runners[k] = std::thread([&, k] {
      children[k] = testing::run_self_test(
          "CollectionCacheRaceChild.StoresAndReads",
          {{"QLX_CACHE_RACE_FOLDER", cache.native()}, {"QLX_CACHE_RACE_ID", k == 0 ? "a" : "b"}});
    });
  }
  for (auto& runner : runners) runner.join();
  int hits = 0;
  for (const auto& child : children) {
    ASSERT_TRUE(child) << child.error();
    ASSERT_EQ(child->exit_code, 0) << child->out << child->err;
    EXPECT_EQ(reported(child->out, "wrong"), "0") << child->out;
    hits += std::stoi(reported(child->out, "hits"));
  }
  EXPECT_GT(hits, 0) << "the race never read a stored pair";
}

}  // namespace
}  // namespace qlx
