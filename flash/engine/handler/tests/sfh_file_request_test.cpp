// A boot from a firmware package (ZIP) through the job calls against the
// simulated module: the package's PSI and EBL boot it, then the loader asks
// for its files in packs and the host answers from the package or the NVM
// folder. The module's record of what it received is the oracle.
#include "boot_flash_file.h"
#include "handler/sfh.h"
#include "handler/sfh_calls.h"

#include "api/engine.h"
#include "api/engine_hooks.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/params.h"
#include "fake_clock.h"
#include "flash_target.h"
#include "fls_access.h"
#include "multi_file/mfh.h"
#include "package_fixture.h"
#include "ports/port_emulated.h"
#include "temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The rig opens this channel, the simulated module attaches to it and the tests read its record,
// so the three must agree on the number.
constexpr uint8_t kChannel = 6;
constexpr const char* kUsbPort = "\\\\?\\usb#vid_8087&pid_0716#5&1";
// The simulated module's serial number as three big-endian words: its own
// folder below the NVM folder.
constexpr const char* kTargetFolder = "111111112222222233333333";

using Bytes = std::vector<uint8_t>;
using sim::FileRequestStep;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// The same size and seed must give the same bytes on each call: tests build an image anew, such as
// image(300, 4), and compare it with what was packed into the ZIP under the same arguments.
Bytes image(size_t size, uint8_t seed) { return k270test::package_image(size, seed); }

// Builds the words of the loader's packs and of the NVM header, low byte first whatever the host's
// own byte order is. le32(0x100008) gives 08 00 10 00; the casts drop the higher bits.
Bytes le32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// Joins the parts in order. Mind the two ways of writing a part: Bytes(12, 0xFF) is twelve bytes
// of 0xFF, while Bytes{0, 1} is the two bytes 0 and 1.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A file that cannot be opened reads as no bytes, with no error of its own, so a comparison with
// expected content is what shows that it is absent.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the bytes are on disk before the next line boots from them. It makes no folders and reports
// no failure: the parent folder has to exist, which for NVM files is the work of the rig's
// constructor.
void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

struct Report {
  uint32_t kind;
  std::string text;
};
// Global because the host callback is a plain function without a context argument. The rig's
// constructor empties it, so it holds what the latest rig reported, across all jobs run on that
// rig.
std::vector<Report> g_reports;
// Copies the text, so a report stays readable after the callback has returned; a null text is kept
// as an empty one.
void OBRN_CDECL on_host(uint8_t, uint32_t kind, const char* text) { g_reports.push_back({kind, text ? text : ""}); }

// Keeps the order in which the reports came and repeats duplicates, which lets the tests count a
// line as well as look for it.
std::vector<std::string> texts_of(uint32_t kind) {
  std::vector<std::string> out;
  for (const Report& r : g_reports) {
    if (r.kind == kind) out.push_back(r.text);
  }
  return out;
}

using k270test::component_file;
using k270test::zip_of;
using Member = k270test::PackageMember;

// Built once and returned by reference. These are the bare image bytes: boot_members() wraps them
// as component files for the ZIP, while the flash file of AfterPackageBoot takes them as they are.
const Bytes& psi() {
  static const Bytes bytes = image(3000, 1);
  return bytes;
}
const Bytes& ebl() {
  static const Bytes bytes = image(20000, 2);
  return bytes;
}
// Over two pack buffers, so that its answer goes in three writes.
const Bytes& modem() {
  // With a pack buffer of 0x100000 bytes, 0x280000 splits into two full chunks and a last one of
  // 0x80000. The three chunk lines expected in FileRequestBoot follow from this size.
  static const Bytes bytes = image(0x280000, 3);
  return bytes;
}

// The order counts: MissingBootFilesAreNamedInsideThePackage takes element 0 as the PSI and
// element 1 as the EBL to build packages that lack one of them.
std::vector<Member> boot_members() {
  return {{"psi_ram.fls", component_file(psi(), 1, "psi_ram.fls"), false},
          {"ebl.fls", component_file(ebl(), 3, "ebl.fls"), true}};
}

// Adds the two files the loader scripts ask for. The 300 bytes of small.bin set the limits used in
// the range faults, so changing its size means changing those cases too.
std::vector<Member> package_members() {
  std::vector<Member> members = boot_members();
  members.push_back({"modem.elf", modem(), true});
  members.push_back({"small.bin", image(300, 4), false});
  return members;
}

// Owns everything one package boot needs: fake time, the library's temporary folder, a work folder
// for the packages, and the simulated module. The library's state is global, so the constructor
// sets it up and the destructor takes it down again. A test may build several rigs one after the
// other, but two at once would share parameters, callback and channel.
class PackageRig {
 public:
  // The order matters. The parameters are reset first so that nothing of an earlier test remains,
  // then the port functions are pointed at the simulated module, and only then is the port opened.
  // The module is attached before the open, so it is there from the port's first use. Each test
  // therefore starts with an open, idle channel.
  explicit PackageRig(const sim::FileRequestScript& script) : target_(setup(script)) {
    params_reset();
    engine_connect_hooks();
    channel_status_clear(kChannel);
    g_reports.clear();
    host_set_callback(on_host);
    char status[kStatusTextSize];
    PARAM_set(21, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_tx), status);
    PARAM_set(22, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx), status);
    PARAM_set(23, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx_avail), status);
    PARAM_set(24, 1, status);
    // The boot's temporary files go into this test's own folder.
    PARAM_set(46, reinterpret_cast<intptr_t>(temp_.path().string().c_str()), status);
    // Makes both levels, the NVM folder and the module's own folder in it, so a test can place a
    // file there before the boot. The test of the folder's creation has to remove it first.
    std::filesystem::create_directories(std::filesystem::path(nvm_folder()) / kTargetFolder);
    MFH_set_flashless_option(nvm_folder().c_str(), 0);
    target_.attach(kChannel);
    EngineLock lock;
    // An ASSERT cannot be used in a constructor, because it returns from the function. A failed
    // open is recorded with its text and the test body still runs.
    EXPECT_EQ(SFH_open_comm_port(kChannel, kUsbPort, kUsbPort, 921600, status_), kSfhAccepted) << status_;
  }
  // Runs while the members still exist, so the channel is closed and the layers are stopped, from
  // the job layer down to the comm layer, with the simulated module still behind the port. The
  // close is skipped where the channel has no record. The last calls clear the NVM folder, the
  // callback and the parameters, which would otherwise reach into the next test.
  ~PackageRig() {
    EngineLock lock;
    char status[kChannelStatusSize];
    if (SFH_record(kChannel) != nullptr) SFH_close_comm_port(kChannel, status);
    SFH_stop_all();
    BOOT_stop_all();
    COMM_stop_all();
    fls_access_close_all();
    MFH_set_flashless_option(nullptr, 0);
    host_set_callback(nullptr);
    params_reset();
  }

  // Packages go to the work folder, not to the library's temporary folder, so what appears in the
  // latter comes from the boot. Writing again under the same name replaces the package; a test
  // that needs two at once passes different names.
  std::string write_package(const std::vector<Member>& members, const char* name = "firmware.zip") {
    const std::string path = work_ / name;
    write_file(path, zip_of(members));
    return path;
  }

  // Makes the call and runs no worker pass, so a test can look at what the call alone does: its
  // refusals, the files it unpacks and the marks it sets. An accepted job stays pending until
  // ENGINE_pass() runs or the destructor stops it.
  uint32_t start(const std::string& path) {
    EngineLock lock;
    return SFH_boot_target(kChannel, path.c_str(), &signals_, SFH_COMPLETION_CALLBACK, status_);
  }

  // Starts the boot and runs worker passes, 1 ms of fake time each, until
  // the job is back in idle; the limit passes every comm time-out.
  bool boot(const std::string& path, uint32_t limit_ms = 200000) {
    // True means only that the job was taken and came back to idle. A boot that failed answers
    // true as well, so the tests check result() next.
    return run_job(
        [&](char* status) {
          return SFH_boot_target(kChannel, path.c_str(), &signals_, SFH_COMPLETION_CALLBACK, status);
        },
        limit_ms);
  }
  // The same for any job: start (under the lock) answers the job call.
  template <typename Start>
  bool run_job(Start start_job, uint32_t limit_ms = 200000) {
    {
      // The block gives the lock back before the loop below takes it for each pass. A refused call
      // returns here, with its text left in status_ for call_status().
      EngineLock lock;
      if (start_job(status_) != kSfhAccepted) return false;
    }
    // Fake time moves only in this loop, so the default limit of 200000 passes stands for 200
    // seconds however fast the test runs. Idle is checked right after the pass and before the
    // clock moves, so the job's end is not followed by an extra millisecond.
    for (uint32_t i = 0; i < limit_ms; ++i) {
      EngineLock lock;
      ENGINE_pass();
      if (SFH_record(kChannel)->state == SFH_IDLE) return true;
      clock_.advance(1);
    }
    // The job is still running at the limit. It is left as it is, and the destructor stops it.
    return false;
  }

  uint32_t result() {
    char text[kChannelStatusSize];
    return SFH_get_status(kChannel, text);
  }
  // The text of the channel's status, which tells how the last job ended. It is not the same as
  // call_status(), the text written by the call that starts a job: a refused call shows there, a
  // failed boot here.
  std::string status_text() {
    char text[kChannelStatusSize];
    SFH_get_status(kChannel, text);
    return text;
  }
  const char* call_status() const { return status_; }
  sim::FlashTarget& target() { return target_; }
  const sim::FileRequestRecord& record() { return target_.file_request_record(); }
  std::string nvm_folder() const { return temp_ / "nvm"; }
  // The module's own folder below the NVM folder: its serial number.
  std::string nvm_file(const std::string& name) const {
    return (temp_.path() / "nvm" / kTargetFolder / name).string();
  }
  std::string work(const std::string& name) const { return work_ / name; }
  const std::filesystem::path& temp_path() const { return temp_.path(); }
  k270test::FakeClock& clock() { return clock_; }

 private:
  // Static because it runs while the members are still being built and must not touch them. The
  // script is copied into the set-up, so changes made to it after the rig is built have no effect.
  static sim::TargetSetup setup(const sim::FileRequestScript& script) {
    sim::TargetSetup s;
    s.boot.enabled = true;
    s.boot.channel = sim::BootChannel::usb;
    s.boot.ack = 0xF1;
    // Makes the loader ask for its files once it runs. AfterPackageBoot leaves this out of its own
    // set-up to get a loader that waits for the host's requests instead.
    s.boot.file_request = true;
    s.loader.file_request = script;
    return s;
  }

  // Members are destroyed in reverse order: the module goes first, then the two folders, and the
  // clock last. Fake time thus stays in place for as long as anything else of the rig exists.
  k270test::FakeClock clock_{300000};
  k270test::TempFolder temp_;
  k270test::TempFolder work_;
  sim::FlashTarget target_;
  SfhControlSignals signals_ = {};
  char status_[kChannelStatusSize] = {0};
};

sim::FileRequestScript script_of(uint32_t version, std::vector<FileRequestStep> steps) {
  sim::FileRequestScript script;
  script.version = version;
  // Set for each version, though the host reports it for version 3 only. Its 9 characters and the
  // NUL make 10 bytes, which with the 12 fixed ones give the START length of 22, or 0x16, that
  // FileRequestBoot expects.
  script.hardware_id = "K270-HW-7";
  script.steps = std::move(steps);
  return script;
}

// A failed job: result 2, its text as the status text and as the last
// report (kind 1), and no success report anywhere.
void expect_failed_with(PackageRig& rig, const std::string& text) {
  // The ASSERT below leaves only this helper, not the calling test; it keeps back() from being
  // used on an empty list. The last check covers all reports since the rig was built, so the
  // helper does not fit a rig on which an earlier job succeeded.
  EXPECT_EQ(rig.result(), SFH_RESULT_FAILED);
  EXPECT_EQ(rig.status_text(), text);
  ASSERT_FALSE(g_reports.empty());
  EXPECT_EQ(g_reports.back().kind, HOST_ERROR);
  EXPECT_EQ(g_reports.back().text, text);
  EXPECT_TRUE(texts_of(HOST_JOB_DONE).empty());
}

// ---- the exchange by protocol version ----

struct VersionCase {
  const char* name;
  uint32_t version;
  // Whether the host answers the loader's final DONE pack, here with the success code, by a
  // DONE_ACK.
  bool done_acknowledged;
};

const VersionCase kVersions[] = {
    {"version_1", 1, true},
    {"version_2", 2, true},
    {"version_3", 3, false},
};

class FileRequestBoot : public ::testing::TestWithParam<VersionCase> {};

TEST_P(FileRequestBoot, BootsFromThePackageAndServesWhatTheLoaderAsks) {
  const VersionCase& c = GetParam();
  // The reads cover a whole file larger than the buffer, the tail of a small one (100 + 200 = 300,
  // exactly its end), and a return to the first file at an odd offset with an odd length, where a
  // rounded offset or length would show in the bytes.
  PackageRig rig(script_of(c.version, {FileRequestStep::read("modem.elf", 0, static_cast<uint32_t>(modem().size())),
                                       FileRequestStep::read("small.bin", 100, 200),
                                       FileRequestStep::read("modem.elf", 0x123457, 0x1001),
                                       FileRequestStep::finish(0x100)}));
  const std::string package = rig.write_package(package_members());
  ASSERT_TRUE(rig.boot(package)) << rig.call_status();
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_EQ(rig.status_text(), "");

  // The package's own boot files booted the module.
  EXPECT_TRUE(rig.target().boot_record().psi_checksum_ok);
  EXPECT_TRUE(rig.target().boot_record().ebl_checksum_ok);
  // The length is that of the bare image, 20000 bytes: what component_file() adds around it in the
  // package is not counted as part of the loader.
  EXPECT_EQ(rig.target().boot_record().ebl_length, ebl().size());

  const sim::FileRequestRecord& record = rig.record();
  EXPECT_TRUE(record.start_ack_ok);
  // Has to stop the test on a mismatch, since the lines below index the three reads.
  ASSERT_EQ(record.reads.size(), 3u);
  EXPECT_EQ(record.reads[0].data, modem());
  const Bytes small = image(300, 4);
  EXPECT_EQ(record.reads[1].data, Bytes(small.begin() + 100, small.end()));
  EXPECT_EQ(record.reads[2].data, Bytes(modem().begin() + 0x123457, modem().begin() + 0x124458));
  EXPECT_TRUE(record.finished);
  EXPECT_EQ(record.done_ack.empty(), !c.done_acknowledged);
  if (c.done_acknowledged) {
    // The whole pack as the module got it: type 5 and a payload length of 0, so eight bytes with
    // nothing after the header.
    EXPECT_EQ(record.done_ack, cat({le32(5), le32(0)}));
  }

  // At most one pack buffer per write: the large answer goes in three chunks.
  const std::vector<std::string> details = texts_of(HOST_DETAIL);
  EXPECT_THAT(details, Contains("    Chunk at offset 0x00000000 and length 0x00100000"));
  EXPECT_THAT(details, Contains("    Chunk at offset 0x00100000 and length 0x00100000"));
  EXPECT_THAT(details, Contains("    Chunk at offset 0x00200000 and length 0x00080000"));
  EXPECT_THAT(details, Contains("Received Start. EBL Version=0010.0008"));
  EXPECT_THAT(details, Contains("Received Start. Max packet size=0x00100000"));
  char version_text[64];
  std::snprintf(version_text, sizeof version_text, "Received Start. Protocol Version=%08X", c.version);
  EXPECT_THAT(details, Contains(version_text));
  if (c.version >= 3) {
    EXPECT_THAT(details, Contains("Received Start. HWID string = [K270-HW-7]"));
  } else {
    EXPECT_THAT(details, Not(Contains(HasSubstr("HWID"))));
  }
  // Counted, not just looked for: a second DONE report would be an error too, and version 3 must
  // give none.
  EXPECT_EQ(std::count(details.begin(), details.end(), "Received Done OK"), c.done_acknowledged ? 1 : 0);

  const std::vector<std::string> infos = texts_of(HOST_INFO);
  EXPECT_THAT(infos, Contains("\nBooting device from file: " + package));
  // Version 3 adds the NUL-ended hardware id to the 12 bytes.
  EXPECT_THAT(infos, Contains(c.version >= 3 ? "\nReceived pack type=START  len=0x00000016"
                                             : "\nReceived pack type=START  len=0x0000000C"));
  EXPECT_THAT(infos, Contains("Sending pack type=START_ACK  len=0x00000010"));
  EXPECT_THAT(infos, Contains("Send from file small.bin offset 0x00000064 and length 0x000000C8"));
  EXPECT_EQ(std::count(infos.begin(), infos.end(), "Sending pack type=DONE_ACK  len=0x00000000"),
            c.done_acknowledged ? 1 : 0);
  EXPECT_THAT(infos, Contains(HasSubstr("Total time was ")));
  ASSERT_FALSE(g_reports.empty());
  EXPECT_EQ(g_reports.back().kind, HOST_JOB_DONE);
  EXPECT_EQ(g_reports.back().text, "");
  EXPECT_FALSE(SFH_time_critical());
}

INSTANTIATE_TEST_SUITE_P(Versions, FileRequestBoot, ::testing::ValuesIn(kVersions),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the completion codes: only 0x100 boots ----

struct DoneCase {
  uint32_t code;
  const char* failure;  // null: success
  const char* message;  // reported on receipt where the loader waits for the acknowledge
};

// Two texts for each code, because the status text and the line on receipt are worded apart: 0x102
// ends the boot with "Bad ELF" but is reported as "EBL_BAD_ELF". The last rows guard the edges:
// 0x11A is one past the last listed error and falls back to its number, and 0 is a failure here,
// not a success.
const DoneCase kDoneCodes[] = {
    {0x100, nullptr, "Received Done OK"},
    {0x101, "EBL return code: EBL Error", "Received Done. Code: ERROR"},
    {0x102, "EBL return code: Bad ELF", "Received Done. Code: EBL_BAD_ELF"},
    {0x103, "EBL return code: EEPROM failure", "Received Done. Code: EBL_EEPROM_FAILURE"},
    {0x104, "EBL return code: HW failure", "Received Done. Code: EBL_HW_FAILURE"},
    {0x105, "EBL return code: EBL_SWID_MISMATCH", "Received Done. Code: EBL_SWID_MISMATCH"},
    {0x106, "EBL return code: EBL_ERROR_HASH_PARAM", "Received Done. Code: EBL_ERROR_HASH_PARAM"},
    {0x107, "EBL return code: EBL_ERROR_HASH", "Received Done. Code: EBL_ERROR_HASH"},
    {0x108, "EBL return code: EBL_ERROR_HASH_CMP", "Received Done. Code: EBL_ERROR_HASH_CMP"},
    {0x109, "EBL return code: EBL_ERROR_ELF_PARAM", "Received Done. Code: EBL_ERROR_ELF_PARAM"},
    {0x10A, "EBL return code: EBL_ERROR_ELF_READFILE_HEADER", "Received Done. Code: EBL_ERROR_ELF_READFILE_HEADER"},
    {0x10B, "EBL return code: EBL_ERROR_ELF_HEADER", "Received Done. Code: EBL_ERROR_ELF_HEADER"},
    {0x10C, "EBL return code: EBL_ERROR_ELF_MAX_SEGMENTS", "Received Done. Code: EBL_ERROR_ELF_MAX_SEGMENTS"},
    {0x10D, "EBL return code: EBL_ERROR_ELF_CALLOC_HDR", "Received Done. Code: EBL_ERROR_ELF_CALLOC_HDR"},
    {0x10E, "EBL return code: EBL_ERROR_ELF_READFILE_PRG", "Received Done. Code: EBL_ERROR_ELF_READFILE_PRG"},
    {0x10F, "EBL return code: EBL_ERROR_ELF_PRG_HEADER", "Received Done. Code: EBL_ERROR_ELF_PRG_HEADER"},
    {0x110, "EBL return code: EBL_ERROR_ELF_MAX_SIZE", "Received Done. Code: EBL_ERROR_ELF_MAX_SIZE"},
    {0x111, "EBL return code: EBL_ERROR_ELF_CALLOC_HASH_TABLE", "Received Done. Code: EBL_ERROR_ELF_CALLOC_HASH_TABLE"},
    {0x112, "EBL return code: EBL_ERROR_ELF_READFILE_HASH_TABLE",
     "Received Done. Code: EBL_ERROR_ELF_READFILE_HASH_TABLE"},
    {0x113, "EBL return code: EBL_ERROR_ELF_HASH_SEGMENT", "Received Done. Code: EBL_ERROR_ELF_HASH_SEGMENT"},
    {0x114, "EBL return code: EBL_ERROR_ELF_STOR_OPEN", "Received Done. Code: EBL_ERROR_ELF_STOR_OPEN"},
    {0x115, "EBL return code: EBL_ERROR_ELF_HASH_INIT", "Received Done. Code: EBL_ERROR_ELF_HASH_INIT"},
    {0x116, "EBL return code: EBL_ERROR_ELF_READFILE_TO_STOR", "Received Done. Code: EBL_ERROR_ELF_READFILE_TO_STOR"},
    {0x117, "EBL return code: EBL_ERROR_BAD_FILE_TYPE", "Received Done. Code: EBL_ERROR_BAD_FILE_TYPE"},
    {0x118, "EBL return code: EBL_ERROR_BAD_FILE_ENTRY", "Received Done. Code: EBL_ERROR_BAD_FILE_ENTRY"},
    {0x119, "EBL return code: EBL_ERROR_BIN", "Received Done. Code: EBL_ERROR_BIN"},
    // The host's own code and unlisted codes fail with a text of their own.
    {0x1FF, "EBL return code: EBL_HOST_SIDE_ERROR", "Received Done. Code: EBL_HOST_SIDE_ERROR"},
    {0x11A, "EBL return code: 0x0000011A", "Received Done with errorcode=0x0000011A"},
    {0, "EBL return code: 0x00000000", "Received Done with errorcode=0x00000000"},
};

class FileRequestDoneCode : public ::testing::TestWithParam<DoneCase> {};

// Version 1 acknowledges every code; version 2 only 0x100.
TEST_P(FileRequestDoneCode, EndsTheBootByItsCode) {
  const DoneCase& c = GetParam();
  // Each version gets a rig of its own, which also empties the reports, so the counts below belong
  // to one boot. For 0x102, version 1 expects an acknowledge and the message once; version 2
  // expects neither, yet the boot fails with the same text.
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    PackageRig rig(script_of(version, {FileRequestStep::read("small.bin", 0, 16), FileRequestStep::finish(c.code)}));
    ASSERT_TRUE(rig.boot(rig.write_package(package_members())));
    const bool acknowledged = version == 1 || c.code == 0x100;
    EXPECT_EQ(rig.record().done_ack.empty(), !acknowledged);
    const std::vector<std::string> details = texts_of(HOST_DETAIL);
    EXPECT_EQ(std::count(details.begin(), details.end(), c.message), acknowledged ? 1 : 0);
    if (c.failure == nullptr) {
      EXPECT_EQ(rig.result(), SFH_RESULT_OK);
      EXPECT_EQ(g_reports.back().kind, HOST_JOB_DONE);
    } else {
      expect_failed_with(rig, c.failure);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, FileRequestDoneCode, ::testing::ValuesIn(kDoneCodes), [](const auto& info) {
  char name[16];
  // GoogleTest needs a unique name of letters, digits and underscores for each case, so the code
  // itself is used: 0x1FF becomes code_1FF and 0 becomes code_000.
  std::snprintf(name, sizeof name, "code_%03X", info.param.code);
  return std::string(name);
});

// ---- NVM files: from the NVM folder, never from anywhere else ----

// The module's own folder below the NVM folder is made by the boot, and a
// file the host keeps for another module is not the one served.
TEST(FileRequestNvm, TheModulesOwnFolderIsMadeAndUsed) {
  PackageRig rig(script_of(3, {FileRequestStep::read("static.nvm", 0, 8), FileRequestStep::finish(0x100)}));
  const std::filesystem::path own = std::filesystem::path(rig.nvm_folder()) / kTargetFolder;
  // The rig has already made this folder; it is removed so that the boot has to make it. The file
  // put one level higher serves as a decoy: its 16 bytes would show as a length other than 0 in
  // the header.
  std::filesystem::remove_all(own);
  write_file((std::filesystem::path(rig.nvm_folder()) / "static.nvm").string(), image(16, 3));
  ASSERT_TRUE(rig.boot(rig.write_package(package_members())));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_TRUE(std::filesystem::is_directory(own));
  ASSERT_EQ(rig.record().reads.size(), 1u);
  EXPECT_EQ(rig.record().reads[0].data, cat({le32(1), le32(0)}));  // nothing there yet
  EXPECT_TRUE(std::filesystem::is_regular_file(own / "static.nvm"));
}

// A read of 8 bytes at offset 0 asks for the header, which the host makes up from the file: a
// version word of 1, then the length. It is not stored, so the new file on disk has 0 bytes while
// the module still gets 8.
TEST(FileRequestNvm, HeaderOfAFileNowhereMakesItEmptyAndAnswersLengthZero) {
  PackageRig rig(script_of(3, {FileRequestStep::read("static.nvm", 0, 8), FileRequestStep::finish(0x100)}));
  ASSERT_TRUE(rig.boot(rig.write_package(package_members())));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  ASSERT_EQ(rig.record().reads.size(), 1u);
  EXPECT_EQ(rig.record().reads[0].data, cat({le32(1), le32(0)}));
  const std::string path = rig.nvm_file("static.nvm");
  ASSERT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_THAT(texts_of(HOST_DETAIL), Contains("File " + path + " not found - create it with length 0\n"));
  EXPECT_THAT(texts_of(HOST_DETAIL), Contains("    Send NVM header  Ver = 1, FileLength = 0x00000000"));
}

TEST(FileRequestNvm, TrailingErasedWordsAreCutOnDiskAndFromTheLength) {
  // The size is 1000 + 2 + 12 = 1014 bytes, not a multiple of four, which shows that words are
  // counted back from the end of the file: 1014, 1010, 1006, 1002. The next word would hold the
  // two 0xFF bytes and the last two of the image, so the cut stops at 1002.
  const Bytes content = cat({image(1000, 5), {0xFF, 0xFF}, Bytes(12, 0xFF)});
  PackageRig rig(script_of(2, {FileRequestStep::read("dynamic.nvm", 0, 8),
                               FileRequestStep::read("dynamic.nvm", 8, 1002), FileRequestStep::finish(0x100)}));
  write_file(rig.nvm_file("dynamic.nvm"), content);
  ASSERT_TRUE(rig.boot(rig.write_package(package_members())));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  // Three whole erased words go; the half word before them stays.
  const Bytes kept(content.begin(), content.end() - 12);
  EXPECT_EQ(read_file(rig.nvm_file("dynamic.nvm")), kept);
  ASSERT_EQ(rig.record().reads.size(), 2u);
  EXPECT_EQ(rig.record().reads[0].data, cat({le32(1), le32(1002)}));
  EXPECT_EQ(rig.record().reads[1].data, kept);
  EXPECT_THAT(texts_of(HOST_DETAIL), Contains("    Accessing file: '" + rig.nvm_file("dynamic.nvm") + "'"));
}

// The loader counts the header's 8 bytes in front of the file: every chunk
// of a long read maps to the file 8 bytes lower, not only the first; the
// read's last chunk of 8 bytes is data, not another header.
TEST(FileRequestNvm, EveryChunkOfALongReadMapsPastTheHeader) {
  // The size is one buffer plus 8 bytes. The second read starts at loader offset 8, so its first
  // chunk is file offset 0 and its last one, 8 bytes at loader offset 0x100008, is file offset
  // 0x100000. The third read, at 0x100000, must come from file offset 0xFFFF8.
  const Bytes content = image(0x100008, 6);
  PackageRig rig(script_of(1, {FileRequestStep::read("calib.nvm", 0, 8),
                               FileRequestStep::read("calib.nvm", 8, static_cast<uint32_t>(content.size())),
                               FileRequestStep::read("calib.nvm", 0x100000, 0x10), FileRequestStep::finish(0x100)}));
  write_file(rig.nvm_file("calib.nvm"), content);
  ASSERT_TRUE(rig.boot(rig.write_package(package_members())));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  ASSERT_EQ(rig.record().reads.size(), 3u);
  EXPECT_EQ(rig.record().reads[0].data, cat({le32(1), le32(0x100008)}));
  EXPECT_EQ(rig.record().reads[1].data, content);
  EXPECT_EQ(rig.record().reads[2].data, Bytes(content.begin() + 0xFFFF8, content.begin() + 0x100008));
}

TEST(FileRequestNvm, AFileOnlyInThePackageIsWrittenToTheFolderFirst) {
  // 72 bytes are packed and 64 expected, on disk and in the header: a file that comes out of the
  // package loses its two erased words at the end just as one found in the folder does.
  const Bytes packed = cat({image(64, 7), Bytes(8, 0xFF)});
  PackageRig rig(script_of(1, {FileRequestStep::read("static.nvm", 0, 8), FileRequestStep::read("static.nvm", 8, 64),
                               FileRequestStep::finish(0x100)}));
  std::vector<Member> members = package_members();
  members.push_back({"static.nvm", packed, true});
  ASSERT_TRUE(rig.boot(rig.write_package(members)));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  EXPECT_EQ(read_file(rig.nvm_file("static.nvm")), image(64, 7));
  ASSERT_EQ(rig.record().reads.size(), 2u);
  EXPECT_EQ(rig.record().reads[0].data, cat({le32(1), le32(64)}));
  EXPECT_EQ(rig.record().reads[1].data, image(64, 7));
}

// The package has the file, but it cannot be written where it belongs (a
// folder stands there): the length is 0 and nothing is made in its place.
TEST(FileRequestNvm, AFileOfThePackageThatCannotBeWrittenAnswersLengthZero) {
  PackageRig rig(script_of(1, {FileRequestStep::read("static.nvm", 0, 8), FileRequestStep::finish(0x100)}));
  std::filesystem::create_directories(rig.nvm_file("static.nvm"));
  std::vector<Member> members = package_members();
  members.push_back({"static.nvm", image(64, 7), true});
  ASSERT_TRUE(rig.boot(rig.write_package(members)));
  // A length of 0 is a valid answer to the header request, so the boot goes on to its success.
  // Only a request for data that cannot be served ends it, as the next test shows.
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  ASSERT_EQ(rig.record().reads.size(), 1u);
  EXPECT_EQ(rig.record().reads[0].data, cat({le32(1), le32(0)}));
  EXPECT_THAT(texts_of(HOST_DETAIL), Contains("Will set length to 0"));
  EXPECT_THAT(texts_of(HOST_DETAIL), Not(Contains(HasSubstr("create it with length 0"))));
  EXPECT_TRUE(std::filesystem::is_directory(rig.nvm_file("static.nvm")));
}

// The read starts at offset 8, so it asks for data without a header request before it. Only the
// header request makes an absent file; here the boot fails and the folder stays as it was.
TEST(FileRequestNvm, DataOfAMissingFileFailsTheBoot) {
  PackageRig rig(script_of(1, {FileRequestStep::read("missing.nvm", 8, 100), FileRequestStep::finish(0x100)}));
  ASSERT_TRUE(rig.boot(rig.write_package(package_members())));
  expect_failed_with(rig, "Could not find file: '" + rig.nvm_file("missing.nvm") + "'");
  EXPECT_FALSE(std::filesystem::exists(rig.nvm_file("missing.nvm")));
}

// A name that would leave the NVM folder is refused; nothing is made or cut.
TEST(FileRequestNvm, NamesLeavingTheFolderAreRefused) {
  // The names cover the parent folder, a subfolder, the backslash as a separator and a drive
  // prefix. The same refusal is expected for each of them on any platform, also where a backslash
  // or a colon is an ordinary character in a file name.
  for (const std::string name : {"../outside.nvm", "sub/inner.nvm", "..\\outside.nvm", "c:outside.nvm"}) {
    SCOPED_TRACE(name);
    PackageRig rig(script_of(1, {FileRequestStep::read(name, 0, 8), FileRequestStep::finish(0x100)}));
    const std::string outside = (rig.temp_path() / "outside.nvm").string();
    // Ends in an erased word on purpose: if the file were opened for a header request, the cut
    // would take it from 12 bytes to 8, and the size check below would show it.
    write_file(outside, cat({image(8, 1), Bytes(4, 0xFF)}));
    ASSERT_TRUE(rig.boot(rig.write_package(package_members())));
    expect_failed_with(rig, "File name '" + name + "' is not allowed in the NVM folder");
    EXPECT_EQ(std::filesystem::file_size(outside), 12u);
    EXPECT_FALSE(std::filesystem::exists(rig.nvm_file("sub")));
  }
}

// A name in the NVM folder that is a link is never followed: the file it
// points to keeps its bytes and none of them reach the module, a dangling
// link's target is not made, and the boot fails naming the file.
enum class LinkTo { file, nothing, folder };

struct LinkCase {
  const char* name;
  LinkTo to;
  // Offset 0 with length 8 asks for the header, the request that can make or cut a file; offset 8
  // asks for the first data bytes, which would only read it. Both must stop at the link.
  uint32_t offset, length;  // the loader's request
};

const LinkCase kLinks[] = {
    {"file_header", LinkTo::file, 0, 8},      {"file_data", LinkTo::file, 8, 8},
    {"dangling_header", LinkTo::nothing, 0, 8}, {"dangling_data", LinkTo::nothing, 8, 8},
    {"folder_header", LinkTo::folder, 0, 8},  {"folder_data", LinkTo::folder, 8, 8},
};

class FileRequestNvmLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(FileRequestNvmLink, IsRefusedAndNeverFollowed) {
  const LinkCase& c = GetParam();
  PackageRig rig(script_of(1, {FileRequestStep::read("static.nvm", c.offset, c.length),
                               FileRequestStep::finish(0x100)}));
  const std::filesystem::path outside = rig.temp_path() / "outside";
  std::filesystem::create_directories(outside);
  const std::filesystem::path file = outside / "secret.bin";
  // The eight 0xFF bytes at the end are two erased words, so a header request that followed the
  // link would shorten this file and the comparison after the boot would fail.
  const Bytes content = cat({image(8, 9), Bytes(8, 0xFF)});
  write_file(file.string(), content);
  // Nothing writes made.bin, so a link to it dangles; were the link followed while making an empty
  // NVM file, made.bin would appear.
  const std::filesystem::path target = c.to == LinkTo::file      ? file
                                       : c.to == LinkTo::folder ? outside
                                                                : outside / "made.bin";
  std::error_code error;
  // The form with an error code does not throw. Where the platform or the account does not permit
  // links, the test is skipped and not failed.
  std::filesystem::create_symlink(target, rig.nvm_file("static.nvm"), error);
  if (error) GTEST_SKIP() << "no links here: " << error.message();
  ASSERT_TRUE(rig.boot(rig.write_package(package_members())));
  expect_failed_with(rig, "Could not open file: '" + rig.nvm_file("static.nvm") + "': it is a link");
  EXPECT_EQ(read_file(file.string()), content);
  EXPECT_FALSE(std::filesystem::exists(outside / "made.bin"));
  for (const auto& read : rig.record().reads) EXPECT_TRUE(read.data.empty());
}

INSTANTIATE_TEST_SUITE_P(Links, FileRequestNvmLink, ::testing::ValuesIn(kLinks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileRequestNvm, WithoutAnNvmFolderNothingIsWritten) {
  PackageRig rig(script_of(1, {FileRequestStep::read("static.nvm", 0, 8), FileRequestStep::finish(0x100)}));
  // Undoes the folder set by the rig's constructor. The boot itself is still accepted and runs up
  // to the loader's request; the lack of a folder matters only once an NVM file is asked for.
  MFH_set_flashless_option(nullptr, 0);
  ASSERT_TRUE(rig.boot(rig.write_package(package_members())));
  expect_failed_with(rig, "No NVM folder is set for file: 'static.nvm'");
}

// ---- faults: each ends the boot with its text and kind 1, never success ----

struct FaultCase {
  const char* name;
  std::vector<FileRequestStep> steps;
  const char* text;  // null: the comm layer's text for a port that is gone
  bool silent_at_start;
};

// The name's length is passed apart from the name so that a case can state a wrong one. With
// "small.bin" and a stated 100, the payload holds 12 + 9 = 21 bytes while 12 + 100 = 112 are
// needed, the two numbers in the expected text.
Bytes readfile_pack(uint32_t offset, uint32_t length, uint32_t name_length, const std::string& name) {
  const Bytes payload = cat({le32(offset), le32(length), le32(name_length), text_bytes(name)});
  return cat({le32(3), le32(static_cast<uint32_t>(payload.size())), payload});
}

std::vector<FaultCase> fault_cases() {
  // The limits are missed narrowly. In small.bin, 200 + 101 is one byte past its 300. 0xFFFFFFF0 +
  // 0x20 wraps to 0x10 in 32 bits, so a check on the plain sum would let it pass. The pack length
  // 0x100001 is one over the buffer and is refused from the header alone, as no payload follows
  // it.
  return {
      {"name_outside_the_package", {FileRequestStep::read("rootfs.img", 0, 16)},
       "Could not read file: 'rootfs.img' in ZIP file", false},
      // A path to a file that exists on disk is still only a package name.
      {"path_of_a_file_on_disk", {FileRequestStep::read("/etc/hostname", 0, 4)},
       "Could not read file: '/etc/hostname' in ZIP file", false},
      {"range_beyond_the_entry", {FileRequestStep::read("small.bin", 200, 101)},
       "Could not read file: 'small.bin' in ZIP file", false},
      {"offset_beyond_the_entry", {FileRequestStep::read("small.bin", 0xFFFFFFF0, 0x20)},
       "Could not read file: 'small.bin' in ZIP file", false},
      {"unknown_pack_type", {FileRequestStep::raw(cat({le32(7), le32(0)}))},
       "Received unexpected pack type=ERROR (0x00000007) from the target", false},
      {"error_pack", {FileRequestStep::raw(cat({le32(0), le32(4), le32(9)}))},
       "Received unexpected pack type=ERROR (0x00000000) from the target", false},
      {"start_ack_from_the_target", {FileRequestStep::raw(cat({le32(2), le32(16), Bytes(16, 0)}))},
       "Received unexpected pack type=START_ACK (0x00000002) from the target", false},
      {"pack_over_the_buffer", {FileRequestStep::raw(cat({le32(3), le32(0x100001)}))},
       "Pack length 0x00100001 is over the buffer of 0x00100000 bytes", false},
      {"name_over_its_buffer", {FileRequestStep::raw(readfile_pack(0, 4, 500, std::string(500, 'a')))},
       "READFILE name of 500 characters is too long", false},
      {"name_longer_than_the_pack", {FileRequestStep::raw(readfile_pack(0, 4, 100, "small.bin"))},
       "READFILE pack of 21 bytes is too short (112 needed)", false},
      {"short_done", {FileRequestStep::raw(cat({le32(4), le32(2), Bytes{0, 1}}))},
       "DONE pack of 2 bytes is too short (4 needed)", false},
      {"silent_from_the_start", {}, "Timeout occured during packet reception", true},
      {"silent_after_a_read", {FileRequestStep::read("small.bin", 0, 16), FileRequestStep::quiet()},
       "Timeout occured during packet reception", false},
      // The port takes nothing more of the answer: the port's error, or the
      // write's time-out where the port only takes nothing.
      {"port_vanishes_mid_write", {FileRequestStep::read("modem.elf", 0, 0x40000).vanishing_after(0x8000)}, nullptr,
       false},
  };
}

class FileRequestFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FileRequestFault, EndsTheBootWithItsText) {
  const FaultCase& c = GetParam();
  // The script has to be complete before the rig is built, since the module gets its own copy
  // then. Version 1 is used because it acknowledges each DONE code, so an empty done_ack below
  // means that the host gave up on the exchange itself.
  sim::FileRequestScript script = script_of(1, c.steps);
  script.silent_at_start = c.silent_at_start;
  PackageRig rig(script);
  ASSERT_TRUE(rig.boot(rig.write_package(package_members())));
  const std::string text = rig.status_text();
  // How the loss of the port shows depends on the port, so either text will do. The helper below
  // is then given the status text itself and checks that the last report says the same.
  if (c.text == nullptr) {
    EXPECT_THAT(text, testing::AnyOf(HasSubstr("Comport error"), "Timeout occured during packet transmission"));
  }
  expect_failed_with(rig, c.text != nullptr ? c.text : text);
  EXPECT_TRUE(rig.record().done_ack.empty());
  // The information lines of the exchange went to the host, not over the
  // failure text.
  EXPECT_FALSE(texts_of(HOST_INFO).empty());
  EXPECT_FALSE(SFH_time_critical());
}

INSTANTIATE_TEST_SUITE_P(Faults, FileRequestFault, ::testing::ValuesIn(fault_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the package road of the boot call ----

TEST(FileRequestPackage, MissingBootFilesAreNamedInsideThePackage) {
  // The script is empty and no pass is run: the refusals must come from the call itself. The
  // backslash after "zip-file" is part of the library's text, not a path on disk.
  PackageRig rig(script_of(1, {}));
  std::vector<Member> no_ebl = {boot_members()[0]};
  EXPECT_EQ(rig.start(rig.write_package(no_ebl, "no_ebl.zip")), kSfhFailed);
  EXPECT_STREQ(rig.call_status(), "File zip-file\\ebl.fls not found.");
  std::vector<Member> no_psi = {boot_members()[1]};
  EXPECT_EQ(rig.start(rig.write_package(no_psi, "no_psi.zip")), kSfhFailed);
  EXPECT_STREQ(rig.call_status(), "File zip-file\\psi_ram.fls not found.");
  const std::string missing = rig.work("missing.zip");
  EXPECT_EQ(rig.start(missing), kSfhFailed);
  EXPECT_EQ(std::string(rig.call_status()), "File " + missing + " not found.");
  // Nothing started: the module was never spoken to.
  EXPECT_EQ(SFH_record(kChannel)->state, SFH_IDLE);
  EXPECT_FALSE(rig.target().boot_record().psi_checksum_ok);
}

TEST(FileRequestPackage, TheChannelsTemporaryFolderGoesWithTheChannel) {
  PackageRig rig(script_of(1, {FileRequestStep::finish(0x100)}));
  ASSERT_TRUE(rig.boot(rig.write_package(package_members())));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  // Copied into a string while the channel is open, because the record it comes from belongs to
  // the channel, which this test closes.
  const std::string ebl_path = SFH_record(kChannel)->fr.ebl_path;
  EXPECT_THAT(texts_of(HOST_DETAIL), Contains("\nUsing temp dir: " + ebl_path));
  // Written into the library's temporary folder, in a folder of the channel's own.
  const std::filesystem::path folder = std::filesystem::path(ebl_path).parent_path();
  EXPECT_EQ(folder.parent_path(), rig.temp_path());
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "psi_ram.fls"));
  // The unpacked file is the package member unchanged, with what component_file() put around the
  // image; only the boot takes the image out of it.
  EXPECT_EQ(read_file(ebl_path), component_file(ebl(), 3, "ebl.fls"));
  char status[kChannelStatusSize];
  {
    EngineLock lock;
    EXPECT_EQ(SFH_close_comm_port(kChannel, status), kSfhAccepted);
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  // The library's folder itself and what else it holds stay.
  EXPECT_TRUE(std::filesystem::is_directory(rig.nvm_folder()));
}

TEST(FileRequestPackage, ANewPackageReplacesTheLastOnesFiles) {
  PackageRig rig(script_of(1, {FileRequestStep::finish(0x100)}));
  ASSERT_TRUE(rig.boot(rig.write_package(package_members())));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  const std::filesystem::path first = std::filesystem::path(SFH_record(kChannel)->fr.ebl_path).parent_path();
  // The module is not reset here: only the files on the host side are looked at.
  ASSERT_EQ(rig.start(rig.write_package(package_members(), "second.zip")), kSfhAccepted) << rig.call_status();
  const std::filesystem::path second = std::filesystem::path(SFH_record(kChannel)->fr.ebl_path).parent_path();
  // The new package gets a new folder instead of writing over the old one, so no file of the first
  // package can be left among those of the second.
  EXPECT_NE(first, second);
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_TRUE(std::filesystem::is_regular_file(second / "ebl.fls"));
  EXPECT_STREQ(SFH_record(kChannel)->download_path, rig.work("second.zip").c_str());
}

// A flash file after a package on the same channel: the channel is no
// longer marked, so the boot reads the EBL information again.
TEST(FileRequestPackage, AFlashFileIsNotMarkedForTheExchange) {
  PackageRig rig(script_of(1, {FileRequestStep::finish(0x100)}));
  const std::string path = rig.work("plain.fls");
  write_file(path, component_file(ebl(), 3, "ebl.fls"));
  ASSERT_TRUE(rig.boot(rig.write_package(package_members())));
  ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  // The marks are checked straight after the call, before a pass, as the boot relies on them from
  // its start. Both have to be cleared: the one of the file exchange and the one handed to the
  // boot layer.
  EXPECT_EQ(rig.start(path), kSfhAccepted);
  EXPECT_FALSE(SFH_record(kChannel)->fr.marked);
  EXPECT_FALSE(SFH_record(kChannel)->boot.file_request);
}

// Job calls around a package boot: refused while the loader's exchange runs,
// which goes on untouched to its end; taken once the channel is idle again.
TEST(FileRequestPackage, JobCallsWaitForTheExchangeToEnd) {
  PackageRig rig(script_of(1, {FileRequestStep::read("small.bin", 0, 300), FileRequestStep::finish(0x100)}));
  ASSERT_EQ(rig.start(rig.write_package(package_members())), kSfhAccepted) << rig.call_status();
  bool refused = false;
  // A loop of its own instead of run_job(), because the calls have to be made between two passes,
  // in the middle of the exchange.
  for (uint32_t i = 0; i < 200000 && SFH_record(kChannel)->state != SFH_IDLE; ++i) {
    EngineLock lock;
    ENGINE_pass();
    // Taken once, at the first pass after which the exchange is active. The refusals must not
    // disturb it: the read and the DONE checked after the loop belong to this same boot.
    if (!refused && SFH_record(kChannel)->fr.active) {
      char status[kChannelStatusSize];
      const uint8_t options[4] = {1, 0, 0, 0};
      EXPECT_EQ(SFH_force_target_reset(kChannel, options, SFH_COMPLETION_CALLBACK, status), kSfhFailed);
      EXPECT_STREQ(status, "Can not start boot when not in idle state.");
      uint8_t lines[8] = {2, 2};
      EXPECT_EQ(SFH_set_get_control_signal(kChannel, reinterpret_cast<SfhControlSignals*>(lines),
                                           SFH_COMPLETION_CALLBACK, status),
                kSfhFailed);
      refused = true;
    }
    rig.clock().advance(1);
  }
  // Without this check the test would pass even if the exchange had never been seen active and no
  // call had been tried.
  ASSERT_TRUE(refused);
  ASSERT_EQ(SFH_record(kChannel)->state, SFH_IDLE);
  EXPECT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  ASSERT_EQ(rig.record().reads.size(), 1u);
  EXPECT_EQ(rig.record().reads[0].data, image(300, 4));
  EXPECT_TRUE(rig.record().done_sent);
  // Held to the end of the test, and released before the rig's destructor takes the lock, since it
  // is declared later. The calls below use the same arguments as the refused ones, so it was the
  // channel's state that made the difference.
  EngineLock lock;
  char status[kChannelStatusSize];
  uint8_t lines[8] = {2, 2};
  EXPECT_EQ(SFH_set_get_control_signal(kChannel, reinterpret_cast<SfhControlSignals*>(lines),
                                       SFH_COMPLETION_CALLBACK, status),
            kSfhAccepted)
      << status;
  const uint8_t options[4] = {1, 0, 0, 0};
  // Accepted straight after the control signal call, with no pass between them, so that call
  // leaves the channel idle. The reset is only queued: its state is the dispatch one and nothing
  // runs it here.
  EXPECT_EQ(SFH_force_target_reset(kChannel, options, SFH_COMPLETION_CALLBACK, status), kSfhAccepted) << status;
  EXPECT_EQ(SFH_record(kChannel)->state, SFH_RESET_DISPATCH);
}

// After a package boot, failed or not, a boot from a flash file's own boot
// data (or a pre-boot and then that boot) takes the loader set-up road: the
// package's mark does not outlive its boot.
struct AfterPackageCase {
  const char* name;
  uint32_t done_code;
  bool pre_boot_first;
};

// Both ways of ending are covered because the mark has to be cleared on each of them, and both
// roads into the next boot because a pre-boot starts the module before the flash file is named.
const AfterPackageCase kAfterPackage[] = {
    {"after_success", 0x100, false},
    {"after_failure", 0x102, false},
    {"pre_boot_after_success", 0x100, true},
    {"pre_boot_after_failure", 0x102, true},
};

class AfterPackageBoot : public ::testing::TestWithParam<AfterPackageCase> {};

TEST_P(AfterPackageBoot, ABootFromFlashFileBootDataSetsTheLoaderUp) {
  const AfterPackageCase& c = GetParam();
  PackageRig rig(script_of(1, {FileRequestStep::finish(c.done_code)}));
  ASSERT_TRUE(rig.boot(rig.write_package(package_members())));
  ASSERT_EQ(rig.result(), c.done_code == 0x100 ? SFH_RESULT_OK : SFH_RESULT_FAILED) << rig.status_text();
  // A fresh module in its boot ROM, with a loader that answers packages.
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = sim::BootChannel::usb;
  setup.boot.ack = 0xF1;
  sim::FlashTarget fresh(setup);
  // Takes over the channel while the port stays open, so the same channel record goes from the
  // package boot to the next one. A mark left in it would show in that boot.
  fresh.attach(kChannel);
  MFH_set_flashless_option(nullptr, 0);
  const std::string path = rig.work("boot.fls");
  // A flash file that carries both boot images itself, so nothing has to come from the package
  // booted before.
  write_file(path, k270test::boot_flash_file(psi(), ebl()));
  if (c.pre_boot_first) {
    ASSERT_TRUE(
        rig.run_job([](char* status) { return SFH_pre_boot_target(kChannel, 20, SFH_COMPLETION_CALLBACK, status); }));
    ASSERT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  }
  ASSERT_TRUE(rig.run_job([&](char* status) {
    return SFH_boot_bin_target(kChannel, path.c_str(), nullptr, SFH_COMPLETION_CALLBACK, status);
  }));
  EXPECT_EQ(rig.result(), SFH_RESULT_OK) << rig.status_text();
  // The full list of requests the new module got, compared for order and number. It is the same
  // with a pre-boot first, so the pre-boot adds no request of its own, and a boot still marked for
  // the package exchange would not send this loader set-up.
  std::vector<uint16_t> types;
  for (const sim::Exchange& e : fresh.transcript()) types.push_back(e.type);
  const std::vector<uint16_t> set_up = {sim::T_SET_PROT_CONF, sim::T_CNF_BAUD_CHANGE, sim::T_FLASH_ID,
                                        sim::T_CFI_INFO_1, sim::T_CFI_INFO_2};
  EXPECT_EQ(types, set_up);
  EXPECT_TRUE(fresh.boot_record().ebl_checksum_ok);
}

INSTANTIATE_TEST_SUITE_P(Roads, AfterPackageBoot, ::testing::ValuesIn(kAfterPackage),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
