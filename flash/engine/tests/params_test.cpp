/*
 * Sets engine parameters by numeric code and checks what ends up in the shared settings, the
 * return value and the status text. A table covers plain numbers, and separate tests cover flags,
 * texts, the GUID and the host's emulation functions. The last tests open ports, because some
 * settings are refused while a channel is open and others take effect only when a port is set up.
 */
#include "core/params.h"

#include "api/engine_hooks.h"
#include "comm/comm.h"
#include "core/texts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The settings are shared by the whole process, so they are reset on both sides of each test.
// Channels are closed before the final reset.
class ParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params_reset();
    engine_connect_hooks();
  }
  void TearDown() override {
    COMM_stop_all();
    params_reset();
  }
  // Returns 0 for an accepted value and 1 for a refused one. Texts and functions are passed as
  // pointers cast to the integer type.
  int set(uint32_t code, intptr_t value) { return PARAM_set(code, value, status_); }
  char status_[kStatusTextSize] = {0};
};

struct NumberCase {
  uint32_t code;
  intptr_t value;
  int result;
  // A pointer to member, so one test body can check a different field in each case.
  uint32_t DllSettings::*field;
  // Compared only when the result is 0; a refused value is checked against the field's earlier
  // content instead.
  uint32_t expected;
};

class NumberParamTest : public ParamsTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberParamTest, StoresOrRefuses) {
  const NumberCase& c = GetParam();
  const uint32_t before = dll_settings().*c.field;
  EXPECT_EQ(set(c.code, c.value), c.result);
  EXPECT_EQ(dll_settings().*c.field, c.result == 0 ? c.expected : before);
}

// The stored number can differ from the given one: code 0 turns 7 into 2 and 0 into 1, and code 8
// stores 4 as 3 but refuses 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberParamTest,
    ::testing::Values(NumberCase{0, 7, 0, &DllSettings::completion_mode, 2},
                      NumberCase{0, 0, 0, &DllSettings::completion_mode, 1},
                      NumberCase{8, 4, 0, &DllSettings::erase_level, 3},
                      NumberCase{8, 2, 0, &DllSettings::erase_level, 2},
                      NumberCase{8, 5, 1, &DllSettings::erase_level, 0},
                      NumberCase{35, 2, 1, &DllSettings::alternate_boot_start, 0},
                      NumberCase{41, 3, 1, &DllSettings::core_dump_mode, 0},
                      NumberCase{41, 2, 0, &DllSettings::core_dump_mode, 2},
                      NumberCase{1, 10020, 0, &DllSettings::boot_timeout_ms, 10020},
                      NumberCase{43, 30, 0, &DllSettings::tx_packet_delay_ms, 30}));

TEST_F(ParamsTest, CodesAboveTheTableAreRefusedAndChangeNothing) {
  const DllSettings before = dll_settings();
  EXPECT_EQ(set(47, 1), 1);
  EXPECT_EQ(set(1000, 1), 1);
  EXPECT_EQ(std::memcmp(&before, &dll_settings(), sizeof(DllSettings)), 0);
}

TEST_F(ParamsTest, TimeoutsOnlyEverRaiseTheTransferTimeout) {
  EXPECT_EQ(dll_settings().transfer_timeout_s, 120u);
  set(2, 200'000);
  // Codes 1 and 2 take milliseconds, while this field holds seconds: 200000 ms raises the default
  // of 120 to 200. The 5000 ms set next would be 5 seconds and changes nothing.
  EXPECT_EQ(dll_settings().transfer_timeout_s, 200u);
  set(1, 5000);
  EXPECT_EQ(dll_settings().transfer_timeout_s, 200u);
}

TEST_F(ParamsTest, FlagsStoreOneForAnyNonZeroValue) {
  set(3, 0x1234);
  EXPECT_EQ(dll_settings().pre_erase, 1);
  set(30, 9);
  // Unlike the flag above, this one becomes 3 for a non-zero value.
  EXPECT_EQ(dll_settings().reserved_mode, 3);
  set(30, 0);
  EXPECT_EQ(dll_settings().reserved_mode, 0);
  set(4, 1);
  EXPECT_TRUE(text_coded());
}

TEST_F(ParamsTest, NandControlCopiesOnlyTheTextsRealLength) {
  // A short text at the end of a page would be read past by a whole copy.
  static const char kShort[] = "NAND";
  set(13, reinterpret_cast<intptr_t>(kShort));
  // The four bytes behind the text must be zero, which shows that nothing past it was taken over.
  EXPECT_EQ(std::memcmp(dll_settings().nand_control, "NAND\0\0\0\0", 8), 0);
  const std::string longer(40, 'Z');
  set(13, reinterpret_cast<intptr_t>(longer.c_str()));
  // Compared by length, so no terminator is assumed after the 34 characters.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dll_settings().nand_control), 34), std::string(34, 'Z'));
}

TEST_F(ParamsTest, GuidMustMatchTheFullPattern) {
  EXPECT_EQ(set(36, reinterpret_cast<intptr_t>("{01234567-89AB-CDEF-0123-456789ABCDEF}")), 0);
  EXPECT_EQ(dll_settings().winusb_interface_guid.data1, 0x01234567u);
  // The last hex pair lands in the last byte, so the whole text was parsed.
  EXPECT_EQ(dll_settings().winusb_interface_guid.data4[7], 0xEF);
  // Two digits short; the case after the next line has all digits but no braces. Both are refused.
  EXPECT_EQ(set(36, reinterpret_cast<intptr_t>("{01234567-89AB-CDEF-0123-456789ABCD}")), 1);
  EXPECT_STREQ(status_, "String is not GUID: '{01234567-89AB-CDEF-0123-456789ABCD}'");
  EXPECT_EQ(set(36, reinterpret_cast<intptr_t>("01234567-89AB-CDEF-0123-456789ABCDEF")), 1);
}

// The refused text is quoted whole; only the status text's own limit cuts it.
TEST_F(ParamsTest, ARefusedGuidIsQuotedUpToTheStatusTextLimit) {
  const std::string text(450, 'g');
  EXPECT_EQ(set(36, reinterpret_cast<intptr_t>(text.c_str())), 1);
  // 21 characters in front, 450 of text and the closing quote make 472, which still fits.
  EXPECT_EQ(std::string(status_), "String is not GUID: '" + text + "'");
  const std::string longer(600, 'h');
  EXPECT_EQ(set(36, reinterpret_cast<intptr_t>(longer.c_str())), 1);
  // At 499 characters the closing quote is lost and 478 of the 600 letters remain.
  EXPECT_EQ(std::string(status_), ("String is not GUID: '" + longer).substr(0, 499));
}

TEST_F(ParamsTest, TextParametersAreCutToTheirBuffers) {
  const std::string long_text(300, 't');
  set(39, reinterpret_cast<intptr_t>(long_text.c_str()));
  EXPECT_EQ(std::strlen(dll_settings().comm_technology), 128u);
  set(46, reinterpret_cast<intptr_t>(long_text.c_str()));
  // This parameter drops an overlong text completely, where code 39 above keeps its first 128
  // characters.
  EXPECT_STREQ(dll_settings().temp_base_folder, "") << "260 characters or more are ignored";
  set(46, reinterpret_cast<intptr_t>("/tmp/base"));
  EXPECT_STREQ(dll_settings().temp_base_folder, "/tmp/base");
}

void tx(uint8_t, const uint8_t*, uint32_t size, uint32_t* written) { *written = size; }
void rx(uint8_t, uint8_t*, uint32_t, uint32_t* read) { *read = 0; }
uint32_t avail(uint8_t) { return 0; }

TEST_F(ParamsTest, EmulationNeedsAllThreeHostFunctions) {
  EXPECT_EQ(set(24, 1), 1);
  EXPECT_STREQ(status_, "Cannot set emulation before the Tx,Rx and RxAvail callbacks are set.");
  // Switching emulation off needs no functions, so it is accepted even before they are set.
  EXPECT_EQ(set(24, 0), 0);
  set(21, reinterpret_cast<intptr_t>(&tx));
  set(22, reinterpret_cast<intptr_t>(&rx));
  // Two of the three functions are not enough.
  EXPECT_EQ(set(24, 1), 1);
  set(23, reinterpret_cast<intptr_t>(&avail));
  EXPECT_EQ(set(24, 1), 0);
  EXPECT_EQ(dll_settings().emulation, 1);
}

TEST_F(ParamsTest, EmulationSettingsAreRefusedWhileAChannelIsOpen) {
  set(21, reinterpret_cast<intptr_t>(&tx));
  set(22, reinterpret_cast<intptr_t>(&rx));
  set(23, reinterpret_cast<intptr_t>(&avail));
  set(24, 1);
  ASSERT_EQ(COMM_open_port(6, "COM6", 115200), COMM_OK);
  // Even switching off is refused while channel 6 is open, and the setting keeps its value.
  EXPECT_EQ(set(24, 0), 1);
  EXPECT_STREQ(status_, "Channel 6 is not in idle. Nothing done.");
  EXPECT_EQ(dll_settings().emulation, 1);
}

TEST_F(ParamsTest, PacketDelayFollowsTheBootTimeoutAtEveryPortSetUp) {
  set(21, reinterpret_cast<intptr_t>(&tx));
  set(22, reinterpret_cast<intptr_t>(&rx));
  set(23, reinterpret_cast<intptr_t>(&avail));
  set(24, 1);
  set(43, 30);
  // Opening the port works out the delay anew, so the 30 set directly is replaced by 0.
  ASSERT_EQ(COMM_open_port(1, "COM1", 115200), COMM_OK);
  EXPECT_EQ(dll_settings().tx_packet_delay_ms, 0u) << "boot time-out 10000 gives no delay";
  COMM_close(1);
  set(1, 10020);
  set(2, 6064);
  // The port was closed first because both values are applied on opening. 10020 is 20 above 10000
  // and gives the delay; 6064 is 64 above 6000 and gives the chunk size.
  ASSERT_EQ(COMM_open_port(1, "COM1", 115200), COMM_OK);
  EXPECT_EQ(dll_settings().tx_packet_delay_ms, 20u);
  EXPECT_EQ(COMM_tx_chunk_size(1), 64u);
  COMM_close(1);
  set(2, 6000);  // an override of 0 keeps the requested size
  ASSERT_EQ(COMM_open_port(1, "COM1", 115200), COMM_OK);
  EXPECT_EQ(COMM_tx_chunk_size(1), 0x8000u);
}

}  // namespace
