// The WinUSB port against the stand-in winusb.dll: the device search by
// interface class, the pipes it finds, and bulk transfers through time-outs,
// stalls, empty packets and a device that is unplugged.
#include "api/engine_hooks.h"
#include "comm/comm.h"
#include "core/params.h"
#include "device_plant.h"
#include "ports/comport.h"
#include "ports/port_winusb.h"
#include "standin_control.h"
#include "util_hooks.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

using namespace winusb_sim;

// Runs the WinUSB port against a simulated winusb.dll whose pipes follow scripted events. A test
// plugs in a device, opens a channel on it, queues read or write events and calls the port's
// operations, then compares the answers, callbacks and error codes with the simulator's own
// record. The port finishes a transfer inside the call, so results are checked right after it. The
// simulator and the callback counters are shared by the tests and set back in SetUp; tests that
// loop over cases reset the simulator for each case. The last tests drive the port through the
// comm layer and check the error code mapping.
const char* const kPath1 = "\\\\?\\usb#vid_8087&pid_0716#5&aa&0&1#{88bae032-5a81-49f0-bc3d-a4ff138216d6}";
const char* const kPath2 = "\\\\?\\usb#vid_8087&pid_0716#5&aa&0&2#{88bae032-5a81-49f0-bc3d-a4ff138216d6}";

// Entry points of the simulator, null until load() has bound them. The module is not freed, so the
// pointers stay valid for the whole run.
struct StandIn {
  HMODULE module = nullptr;
  ResetFn reset = nullptr;
  AddDeviceFn add_device = nullptr;
  PushReadFn push_read = nullptr;
  PushWriteFn push_write = nullptr;
  WrittenFn written = nullptr;
  CountFn empty_writes = nullptr;
  CountFn empty_reads = nullptr;
  OpenDeviceFn open_device = nullptr;
  OpenInterfacesFn open_interfaces = nullptr;
  CallsFn calls = nullptr;

  template <typename Fn>
  void bind(const char* name, Fn& slot) {
    // The step through void* turns the generic procedure address into the slot's own type without
    // a direct cast between unlike function types. A missing export leaves the slot null.
    slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
  bool load() {
    module = LoadLibraryA("winusb.dll");
    if (module == nullptr) return false;
    bind("WinUsbSim_reset", reset);
    bind("WinUsbSim_add_device", add_device);
    bind("WinUsbSim_push_read", push_read);
    bind("WinUsbSim_push_write", push_write);
    bind("WinUsbSim_written", written);
    bind("WinUsbSim_empty_writes", empty_writes);
    bind("WinUsbSim_empty_reads", empty_reads);
    bind("WinUsbSim_open_device", open_device);
    bind("WinUsbSim_open_interfaces", open_interfaces);
    bind("WinUsbSim_calls", calls);
    // A winusb.dll without these exports, such as the system's own, loads but is turned down here.
    return reset && add_device && push_read && push_write && written && empty_writes && empty_reads &&
           open_device && open_interfaces && calls;
  }
};

StandIn g_sim;

// The planted paths name no real device, so opening them through Windows would fail; SetUp
// installs this in place of the usual opener.
HANDLE open_through_standin(const char* path) { return g_sim.open_device(path); }

std::vector<uint32_t> g_errors;
void on_error(uint8_t, uint32_t error, int) { g_errors.push_back(error); }

int g_rx_calls = 0;
uint32_t g_rx_count = 0;
void on_rx(uint8_t, uint32_t count) {
  ++g_rx_calls;
  g_rx_count = count;
}
int g_tx_calls = 0;
uint32_t g_tx_count = 0;
void on_tx(uint8_t, uint32_t count) {
  ++g_tx_calls;
  g_tx_count = count;
}

std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // Starts 3, 10, 17 and wraps at 256: index 37 gives 262, stored as 6. As 7 is odd, 256 bytes
  // pass before the sequence repeats, so misplaced pieces show up.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

class WinUsbPortTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(g_sim.load()) << "the winusb.dll stand-in is not beside the test"; }

  void SetUp() override {
    ASSERT_NE(g_sim.reset, nullptr);
    g_sim.reset();
    params_reset();
    GenericUSB_set_device_opener(open_through_standin);
    g_errors.clear();
    g_rx_calls = g_tx_calls = 0;
    // 99 is a count no test expects, so a callback that reports 0 differs from one that never ran.
    g_rx_count = g_tx_count = 99;
  }
  void TearDown() override {
    // Closes what a test left open, also after a failed ASSERT, before the next test resets the
    // simulator.
    GenericUSB_close_all();
    GenericUSB_set_device_opener(nullptr);
    params_reset();
  }

  // A device plugged in under the WinUSB interface class; its index in the stand-in.
  int plug(const char* path, const char* instance, uint16_t packet = 512, bool with_control = true) {
    k270test::PlantedDevice device;
    device.device = "VID_8087&PID_0716";
    device.instance = instance;
    device.class_guid = "{88BAE032-5A81-49F0-BC3D-A4FF138216D6}";
    EXPECT_TRUE(plant_.plant_device(device));
    EXPECT_TRUE(plant_.plant_interface("{88BAE032-5A81-49F0-BC3D-A4FF138216D6}", device, path));
    return g_sim.add_device(path, 0x8087, 0x0716, packet, with_control ? 1 : 0);
  }

  const PortOps* open(uint8_t channel, const char* name = "1") {
    PortRequest request;
    request.channel = channel;
    std::snprintf(request.name, sizeof(request.name), "%s", name);
    return COMPORT_open(channel, request, on_error);
  }

  std::string calls() {
    // The first call passes no buffer and just asks for the length. The extra byte holds the
    // terminator and is cut off again: a record of 40 characters uses 41 bytes and ends as 40.
    std::string text(g_sim.calls(nullptr, 0) + 1, '\0');
    g_sim.calls(&text[0], static_cast<uint32_t>(text.size()));
    text.resize(text.size() - 1);
    return text;
  }

  std::vector<uint8_t> written(int device) {
    // Asks for the size first, then copies. With nothing written both sizes are 0 and the result
    // is an empty vector.
    std::vector<uint8_t> bytes(g_sim.written(device, nullptr, 0));
    g_sim.written(device, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
  }

  k270test::DevicePlant plant_;
};

TEST_F(WinUsbPortTest, DigitNameOpensTheChannelsDeviceAndSetsEveryPipeTimeOut) {
  plug(kPath1, "5&AA&0&1");
  const PortOps* ops = open(1);
  ASSERT_NE(ops, nullptr);
  EXPECT_TRUE(COMPORT_flags(1).winusb);
  EXPECT_TRUE(COMPORT_flags(1).usb_boot);
  const std::string record = calls();
  // Policy 3 is the transfer time-out, here 3000 ms. Pipes 0x83 and 0x81 carry the IN bit 0x80,
  // 0x02 is an OUT pipe. The order of the calls is not checked.
  for (const char* pipe : {"SetPipePolicy 0x83 3 3000", "SetPipePolicy 0x81 3 3000", "SetPipePolicy 0x02 3 3000"}) {
    EXPECT_NE(record.find(pipe), std::string::npos) << pipe << " missing in\n" << record;
  }
  // An idle open channel already counts as read done, before a single transfer.
  EXPECT_EQ(ops->get_status(1), PORT_STATUS_READ_DONE);
  EXPECT_EQ(ops->flush_rx(1), 255);
  EXPECT_EQ(ops->close(1), 1);
  EXPECT_EQ(g_sim.open_interfaces(), 0);
  // The operations table stays callable after the close, but the answers change: no status, no
  // error record, and 0 from flush_rx where the open channel gave 255.
  EXPECT_EQ(ops->get_status(1), PORT_STATUS_NONE);
  EXPECT_EQ(ops->get_last_error(1), kPortErrorNoRecord);
  EXPECT_EQ(ops->flush_rx(1), 0);
}

TEST_F(WinUsbPortTest, OpenFailsWithoutTheDevice) {
  struct Case {
    const char* name;
    int devices;
    uint8_t channel;
    bool with_control;
  };
  const Case cases[] = {
      {"no device at all", 0, 1, true},
      {"channel 2 with one device", 1, 2, true},
      {"device without its control interface", 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both halves of the earlier device must go: planted records left over would let the search
    // find it in the "no device at all" case.
    g_sim.reset();
    plant_.clear();
    if (c.devices > 0) plug(kPath1, "5&AA&0&1", 512, c.with_control);
    // open() keeps its default name "1" for channel 2 as well, so the second case shows that the
    // channel number, not the digit, chooses the device.
    EXPECT_EQ(open(c.channel), nullptr);
    EXPECT_EQ(g_sim.open_interfaces(), 0) << "handles left behind";
  }
}

TEST_F(WinUsbPortTest, TwoDevicesGoToTwoChannelsAndAPathIsNeverMappedTwice) {
  const int first = plug(kPath1, "5&AA&0&1");
  const int second = plug(kPath2, "5&AA&0&2");
  const PortOps* one = open(1);
  const PortOps* two = open(2, "2");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  const uint8_t a[] = {1, 2, 3};
  const uint8_t b[] = {4, 5};
  uint32_t count = 0;
  // The payloads differ in length and content, so crossed channels would show in written().
  EXPECT_EQ(one->tx(1, a, sizeof(a), &count, on_tx), PORT_DONE);
  EXPECT_EQ(two->tx(2, b, sizeof(b), &count, on_tx), PORT_DONE);
  EXPECT_EQ(written(first), std::vector<uint8_t>(a, a + 3));
  EXPECT_EQ(written(second), std::vector<uint8_t>(b, b + 2));

  // The first device goes away: channel 1 now finds the second one, which
  // channel 2 holds.
  one->close(1);
  // This clears the search records but does not reset the simulator, so the handle channel 2 holds
  // stays usable for the transmit below.
  plant_.clear();
  plug(kPath2, "5&AA&0&2");
  EXPECT_EQ(open(1), nullptr);
  EXPECT_EQ(two->tx(2, b, sizeof(b), &count, on_tx), PORT_DONE) << "channel 2 keeps its device";
}

// The library's unload closes each channel's device through the shared
// utilities' hook; the self test's call for channel 0 closes none.
TEST_F(WinUsbPortTest, TheUnloadHookClosesTheChannelsDevice) {
  plug(kPath1, "5&AA&0&1");
  plug(kPath2, "5&AA&0&2");
  ASSERT_NE(open(1), nullptr);
  ASSERT_NE(open(2, "2"), nullptr);
  // Both devices are planted alike and hold the same number of interfaces, so closing one must
  // leave exactly half of this count.
  const int both = g_sim.open_interfaces();
  ASSERT_GT(both, 0);
  // SetUp does not connect the hooks, as the other tests here reach the port directly or connect
  // them themselves.
  engine_connect_hooks();
  ASSERT_NE(util_engine_hooks().winusb_close, nullptr);
  util_engine_hooks().winusb_close(0);
  EXPECT_EQ(g_sim.open_interfaces(), both);
  util_engine_hooks().winusb_close(2);
  EXPECT_EQ(g_sim.open_interfaces(), both / 2);
  util_engine_hooks().winusb_close(1);
  EXPECT_EQ(g_sim.open_interfaces(), 0);
  // Closed means free: channel 1 opens its device again.
  EXPECT_NE(open(1), nullptr);
}

// The events are played in order, one per read attempt. When none are left the line is silent and
// reads time out, so an empty list ends with code 18.
struct ReadCase {
  const char* name;
  std::vector<std::pair<int, size_t>> events;  // kind, data size
  uint32_t size;
  uint32_t answer;
  uint32_t status;
  uint32_t error_code;  // after the read; 0xFFFF also when nothing was kept
};

// Sizes that are a multiple of the 512-byte packet are complete only after an empty packet: 512
// bytes plus EVENT_EMPTY succeed, while 1024 bytes without it fail with time-out code 18 although
// the data arrived. A size of 400 made of 60, 40 and 300 needs none. Two time-outs before the data
// leave code 18 behind even on success, stalls leave kPortErrorUnknown. 25 stalls are more than
// the limit of 20 and end the read.
TEST_F(WinUsbPortTest, ReadsLoopUntilTheSizeOrTheErrorLimit) {
  // Default parameters 1 and 2 (10000, 6000 ms) give an error limit of 20.
  const ReadCase cases[] = {
      {"one packet", {{EVENT_DATA, 100}}, 100, PORT_DONE, PORT_STATUS_READ_DONE, kPortErrorUnknown},
      {"pieces", {{EVENT_DATA, 60}, {EVENT_DATA, 40}, {EVENT_DATA, 300}}, 400, PORT_DONE, PORT_STATUS_READ_DONE,
       kPortErrorUnknown},
      {"time-outs within the limit", {{EVENT_TIMEOUT, 0}, {EVENT_TIMEOUT, 0}, {EVENT_DATA, 10}}, 10, PORT_DONE,
       PORT_STATUS_READ_DONE, 18},
      {"stalls within the limit", {{EVENT_STALL, 0}, {EVENT_DATA, 5}, {EVENT_STALL, 0}, {EVENT_DATA, 5}}, 10,
       PORT_DONE, PORT_STATUS_READ_DONE, kPortErrorUnknown},
      {"silence up to the limit", {}, 10, PORT_FAILED, PORT_STATUS_READ_FAILED, 18},
      {"a pipe that keeps stalling", std::vector<std::pair<int, size_t>>(25, {EVENT_STALL, 0}), 10, PORT_FAILED,
       PORT_STATUS_READ_FAILED, kPortErrorUnknown},
      {"unplugged mid-read", {{EVENT_DATA, 4}, {EVENT_VANISH, 0}}, 10, PORT_FAILED, PORT_STATUS_READ_FAILED, 19},
      {"whole packets end with an empty one", {{EVENT_DATA, 512}, {EVENT_EMPTY, 0}}, 512, PORT_DONE,
       PORT_STATUS_READ_DONE, kPortErrorUnknown},
      {"the empty packet never comes", {{EVENT_DATA, 1024}}, 1024, PORT_FAILED, PORT_STATUS_READ_FAILED, 18},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_sim.reset();
    plant_.clear();
    const int device = plug(kPath1, "5&AA&0&1");
    std::vector<uint8_t> expected;
    for (const auto& event : c.events) {
      const std::vector<uint8_t> bytes = pattern(event.second);
      g_sim.push_read(device, event.first, bytes.data(), static_cast<uint32_t>(bytes.size()));
      // The pattern starts anew in each event, so the expected bytes are the pieces joined, not
      // one long pattern. Time-outs, stalls and the like have size 0 and add nothing.
      expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    const PortOps* ops = open(1);
    ASSERT_NE(ops, nullptr);
    // SetUp runs once for the whole table, so the counter must be cleared per case or the check
    // for exactly one callback fails from the second success on.
    g_rx_calls = 0;
    std::vector<uint8_t> buffer(c.size, 0xEE);
    uint32_t count = 0;
    EXPECT_EQ(ops->rx(1, buffer.data(), c.size, &count, on_rx), c.answer);
    EXPECT_EQ(ops->get_status(1), c.status);
    EXPECT_EQ(ops->get_last_error(1), c.error_code);
    if (c.answer == PORT_DONE) {
      EXPECT_EQ(g_rx_calls, 1);
      EXPECT_EQ(g_rx_count, c.size);
      EXPECT_EQ(count, c.size);
      expected.resize(c.size);
      EXPECT_EQ(buffer, expected);
    } else {
      EXPECT_EQ(g_rx_calls, 0) << "a failed read must not report bytes";
    }
    // The channel must be closed before the next round resets the simulator and opens it again;
    // TearDown comes too late for that.
    GenericUSB_close_all();
    EXPECT_EQ(g_sim.open_interfaces(), 0);
  }
}

TEST_F(WinUsbPortTest, WithoutParameter2TimeOutsDoNotCountAgainstTheLimit) {
  dll_settings().comm_timeout_ms = 0;
  // The default of 10000 gives a limit of 20, this gives 2, so the 30 time-outs below would end
  // the read many times over if they counted.
  dll_settings().boot_timeout_ms = 1000;  // limit 2
  const int device = plug(kPath1, "5&AA&0&1");
  for (int i = 0; i < 30; ++i) g_sim.push_read(device, EVENT_TIMEOUT, nullptr, 0);
  const uint8_t reply[] = {0xA0};
  g_sim.push_read(device, EVENT_DATA, reply, 1);
  const PortOps* ops = open(1);
  ASSERT_NE(ops, nullptr);
  uint8_t byte = 0;
  uint32_t count = 0;
  EXPECT_EQ(ops->rx(1, &byte, 1, &count, on_rx), PORT_DONE);
  EXPECT_EQ(byte, 0xA0);

  // Other errors still count.
  for (int i = 0; i < 3; ++i) g_sim.push_read(device, EVENT_STALL, nullptr, 0);
  // This byte is waiting behind three stalls. With a limit of 2 the read gives up before it, so
  // the failure comes from the limit and not from silence.
  g_sim.push_read(device, EVENT_DATA, reply, 1);
  EXPECT_EQ(ops->rx(1, &byte, 1, &count, on_rx), PORT_FAILED);
}

struct WriteCase {
  const char* name;
  uint16_t packet;
  uint32_t size;
  std::vector<std::pair<int, uint32_t>> events;  // kind, bytes accepted
  uint32_t answer;
  uint32_t status;
  int empty_packets;
};

// A write of 1000 bytes goes out as 300, 300 and 400; 1000 is no multiple of 512, so no empty
// packet follows. 1024 is two full packets and gets one, as does 64 on a device with 64-byte
// packets. Without it the receiver could not tell that the transfer has ended.
TEST_F(WinUsbPortTest, WritesLoopUntilTakenAndEndWholePacketsWithAnEmptyOne) {
  const WriteCase cases[] = {
      {"taken at once", 512, 100, {}, PORT_DONE, PORT_STATUS_WRITE_DONE, 0},
      {"taken in pieces", 512, 1000, {{EVENT_DATA, 300}, {EVENT_DATA, 300}}, PORT_DONE, PORT_STATUS_WRITE_DONE, 0},
      {"two high-speed packets", 512, 1024, {}, PORT_DONE, PORT_STATUS_WRITE_DONE, 1},
      {"one full-speed packet", 64, 64, {}, PORT_DONE, PORT_STATUS_WRITE_DONE, 1},
      {"time-out and stall retried", 512, 700, {{EVENT_TIMEOUT, 0}, {EVENT_STALL, 0}}, PORT_DONE,
       PORT_STATUS_WRITE_DONE, 0},
      {"unplugged", 512, 700, {{EVENT_DATA, 100}, {EVENT_VANISH, 0}}, PORT_FAILED, PORT_STATUS_WRITE_FAILED, 0},
      {"a pipe that keeps stalling", 512, 700, std::vector<std::pair<int, uint32_t>>(25, {EVENT_STALL, 0}),
       PORT_FAILED, PORT_STATUS_WRITE_FAILED, 0},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_sim.reset();
    plant_.clear();
    const int device = plug(kPath1, "5&AA&0&1", c.packet);
    for (const auto& event : c.events) g_sim.push_write(device, event.first, event.second);
    const PortOps* ops = open(1);
    ASSERT_NE(ops, nullptr);
    g_tx_calls = 0;
    const std::vector<uint8_t> data = pattern(c.size);
    uint32_t count = 0;
    EXPECT_EQ(ops->tx(1, data.data(), c.size, &count, on_tx), c.answer);
    EXPECT_EQ(ops->get_status(1), c.status);
    // Checked for failed writes too: a transfer that broke off must not be closed with an empty
    // packet.
    EXPECT_EQ(g_sim.empty_writes(device), c.empty_packets);
    if (c.answer == PORT_DONE) {
      // The device must hold the data once and in order, so a retry resumes after the accepted
      // bytes: after a first piece of 300 the next begins at offset 300.
      EXPECT_EQ(written(device), data);
      EXPECT_EQ(g_tx_calls, 1);
      EXPECT_EQ(g_tx_count, c.size);
    } else {
      EXPECT_EQ(g_tx_calls, 0);
    }
    GenericUSB_close_all();
  }
}

TEST_F(WinUsbPortTest, AChannelWorksAgainAfterAFailedTransfer) {
  const int device = plug(kPath1, "5&AA&0&1");
  const PortOps* ops = open(1);
  ASSERT_NE(ops, nullptr);
  uint8_t buffer[4] = {0};
  uint32_t count = 0;
  // Nothing is queued yet, so the read runs into its error limit. The channel is not reopened
  // before the next read, which must succeed on the same operations table.
  EXPECT_EQ(ops->rx(1, buffer, 4, &count, on_rx), PORT_FAILED);  // silence
  const uint8_t reply[] = {9, 8, 7, 6};
  g_sim.push_read(device, EVENT_DATA, reply, 4);
  EXPECT_EQ(ops->rx(1, buffer, 4, &count, on_rx), PORT_DONE);
  EXPECT_EQ(buffer[3], 6);
}

void on_comm_rx(uint8_t, uint32_t count) {
  ++g_rx_calls;
  g_rx_count = count;
}
// Unlike the port's on_tx, the comm layer's transmit callback carries no byte count, so g_tx_count
// is left alone.
void on_comm_tx(uint8_t) { ++g_tx_calls; }

// The comm layer drives the port as it drives a COM port: the WinUSB port
// finishes inside its calls and the passes only collect the results.
TEST_F(WinUsbPortTest, TheCommLayerSendsAndReceivesThroughTheDevice) {
  const int device = plug(kPath1, "5&AA&0&1");
  engine_connect_hooks();
  ASSERT_EQ(COMM_open_port(1, "1", 115200), COMM_OK);
  ASSERT_EQ(COMM_add_channel(1), COMM_ADDED);
  COMM_reset(1);

  const std::string hello = "hello module";
  COMM_transmit(1, reinterpret_cast<const uint8_t*>(hello.data()), static_cast<uint32_t>(hello.size()), on_comm_tx);
  // A few passes without sleeping are enough, as no real device or time is involved.
  for (int i = 0; i < 4; ++i) COMM_clock();
  EXPECT_EQ(COMM_status(1), COMM_TX_DONE);
  EXPECT_EQ(written(device), std::vector<uint8_t>(hello.begin(), hello.end()));

  const uint8_t reply[] = {0x01, 0xC1, 0x00, 0xAA};
  // Queued before the receive is asked for, because the port reads inside that call and would
  // otherwise meet silence.
  g_sim.push_read(device, EVENT_DATA, reply, 4);
  uint8_t buffer[4] = {0};
  COMM_receive(1, buffer, 4, on_comm_rx);
  for (int i = 0; i < 4; ++i) COMM_clock();
  EXPECT_EQ(g_rx_calls, 1);
  EXPECT_EQ(g_rx_count, 4u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), std::vector<uint8_t>(reply, reply + 4));

  // Unplugged: the receive ends once, with nothing.
  g_rx_calls = 0;
  g_sim.push_read(device, EVENT_VANISH, nullptr, 0);
  COMM_receive(1, buffer, 4, on_comm_rx);
  for (int i = 0; i < 4; ++i) COMM_clock();
  // Four passes must still give a single callback; a failure reported again in each pass would
  // make this 4.
  EXPECT_EQ(g_rx_calls, 1);
  EXPECT_EQ(g_rx_count, 0u);
  EXPECT_EQ(COMM_status(1), COMM_RX_FAILED);
  EXPECT_EQ(COMM_state(1), COMM_ERROR);
  COMM_stop_all();
  // Checked here because TearDown closes the devices itself and would hide a port the comm layer
  // had kept.
  EXPECT_EQ(g_sim.open_interfaces(), 0) << "the port is released when the channel stops";
}

TEST(WinUsbErrorCodeTest, KeptErrorsMapToPortErrorCodes) {
  // The sign matters: -121 becomes the time-out code 18, while 121 is unknown and gives 0xFFFF, as
  // does 0 for no error. 19 maps to itself, but 9 and 16 change, so the mapping is no plain copy.
  const std::pair<int32_t, uint32_t> rows[] = {{9, 8}, {16, 13}, {19, 19}, {-121, 18}, {121, 0xFFFF}, {0, 0xFFFF}};
  for (const auto& row : rows) EXPECT_EQ(GenericUSB_error_code(row.first), row.second) << row.first;
}

}  // namespace
