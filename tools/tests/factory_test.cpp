// What GetToolObject hands out in this copy of the library.
#include "tools/IGlobalTools.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

#ifdef K270_TOOLS_FOR_FIRMHAND
// Follows the same macro as the factory, so the expected result changes with the build: here the
// serial identifier must be refused.
constexpr bool kHasSerial = false;
#else
constexpr bool kHasSerial = true;
#endif
#ifdef K270_TOOLS_FOR_SETWRIGHTS
constexpr bool kHasRunners = false;
#else
constexpr bool kHasRunners = true;
#endif

// One row of the table: the identifier to ask for and whether this build should supply it. name
// becomes part of the test's name.
struct Offer {
  const char* name;
  const GUID* id;
  bool offered;
};

// The factory returns an untyped pointer made from one particular interface, so it has to be cast
// back to that same interface before Release. The identifiers differ, so at most one branch runs.
void release(const GUID& id, void* object) {
  using namespace IGlobalTools;
  if (platform::same_guid(id, IID_IDeviceMsg)) static_cast<IDeviceMsg*>(object)->Release();
  if (platform::same_guid(id, IID_ILog)) static_cast<ILog*>(object)->Release();
  if (platform::same_guid(id, IID_IMbimChannel)) static_cast<IMbimChannel*>(object)->Release();
  if (platform::same_guid(id, IID_IAtParser)) static_cast<IAtParser*>(object)->Release();
  if (platform::same_guid(id, IID_ILogEx)) static_cast<ILogEx*>(object)->Release();
  if (platform::same_guid(id, IID_IThreadQueue)) static_cast<IThreadQueue*>(object)->Release();
  if (platform::same_guid(id, IID_IThreadPools)) static_cast<IThreadPools*>(object)->Release();
}

class FactoryOffers : public ::testing::TestWithParam<Offer> {};

TEST_P(FactoryOffers, MakesAnObjectExactlyForOfferedIds) {
  // A marker that is neither null nor a real object shows whether the factory wrote to out, even
  // if it wrote null.
  void* object = reinterpret_cast<void*>(0x1234);
  const bool made = GetToolObject(*GetParam().id, &object);
  EXPECT_EQ(made, GetParam().offered);
  if (made) {
    ASSERT_NE(object, reinterpret_cast<void*>(0x1234));
    release(*GetParam().id, object);
  } else {
    EXPECT_EQ(object, reinterpret_cast<void*>(0x1234)) << "out must stay untouched";
  }
}

// GoogleTest accepts only letters, digits and underscores in these names, which is why the labels
// have no spaces.
INSTANTIATE_TEST_SUITE_P(Ids, FactoryOffers,
                         ::testing::Values(Offer{"DeviceMsg", &IID_IDeviceMsg, kHasSerial},
                                           Offer{"Log", &IID_ILog, true},
                                           Offer{"MbimChannel", &IID_IMbimChannel, true},
                                           Offer{"AtParser", &IID_IAtParser, true},
                                           Offer{"LogEx", &IID_ILogEx, true},
                                           Offer{"ThreadQueue", &IID_IThreadQueue, kHasRunners},
                                           Offer{"ThreadPools", &IID_IThreadPools, kHasRunners}),
                         [](const ::testing::TestParamInfo<Offer>& info) { return std::string(info.param.name); });

TEST(Factory, UnknownIdsAreRefused) {
  GUID zero{};
  GUID near_log = IID_ILog;
  // Flips a single bit in the last byte, so a comparison that skipped the end of the identifier
  // would wrongly accept it.
  near_log.Data4[7] ^= 0x01;
  for (const GUID* id : {&zero, &near_log}) {
    void* object = nullptr;
    EXPECT_FALSE(GetToolObject(*id, &object));
    EXPECT_EQ(object, nullptr);
  }
}

// Both requests must return the same pointer, each with a reference of its own.
TEST(Factory, LogIsOneCountedObjectPerProcess) {
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_TRUE(GetToolObject(IID_ILog, &first));
  ASSERT_TRUE(GetToolObject(IID_ILog, &second));
  EXPECT_EQ(first, second);
  auto* log = static_cast<IGlobalTools::ILog*>(first);
  // If only the process held a reference before, the two requests make it 3 and AddRef 4. The
  // three releases then return 3, 2 and 1, so the object outlives its callers.
  const uint32_t count = log->AddRef();
  EXPECT_EQ(log->Release(), count - 1);
  log->Release();
  EXPECT_GE(log->Release(), 1u) << "the process keeps its own reference";
}

// Unlike the log, each channel belongs to one caller, so both need their own Release.
TEST(Factory, ChannelsAreDistinctObjects) {
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_TRUE(GetToolObject(IID_IMbimChannel, &first));
  ASSERT_TRUE(GetToolObject(IID_IMbimChannel, &second));
  EXPECT_NE(first, second);
  static_cast<IGlobalTools::IMbimChannel*>(first)->Release();
  static_cast<IGlobalTools::IMbimChannel*>(second)->Release();
}

}  // namespace
