/*
 * Asks the module for its hardware tags over an AT channel and turns the answer into a kind or a
 * negative code. CheckFirmwareFlag opens the channel and hands it to a SecurityDialogue, which
 * reads the status first and, depending on the access level, asks for the details directly or
 * verifies the access code before and closes access after. Each command overwrites the one shared
 * reply, so a reply must be logged, read and matched before the next command goes out.
 */
#include "HardwareKind.h"

#include <cctype>

namespace {

const char* const kStatusCommand = "at@sec:status_info()\r\n";
const char* const kDetailsCommand = "at@sec:hw_details()\r\n";
const char* const kCloseCommand = "at@sec:code_clear(0)\r\n";

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One check: the channel, its log and the last reply.
class SecurityDialogue {
 public:
  SecurityDialogue(IGlobalTools::IMbimChannel& channel, CAppLog& log, const SecuritySettings& settings)
      : channel_(channel), log_(log), settings_(settings) {}

  // A command that the library reports as sent but that brought no bytes at
  // all had a failure status on the channel: it counts as failed.
  bool Send(const std::string& command) {
    // Cleared first, so that a command without an answer leaves an empty reply and not the
    // previous one, which would pass the test below.
    reply_.clear();
    return SendAtCommand(channel_, command, reply_) == 0 && !reply_.empty();
  }

  // Replies go to the log through here, because a reply may repeat the access code that was sent.
  std::string Shown() const { return MaskAccessCode(reply_, settings_.access_code); }

  int Level() {
    std::string shown;
    const int level = ReadReplyField(reply_, "access_level", shown);
    log_.Write(CAppLog::kNormalLevel, "access_level =%s, =%d", shown.c_str(), level);
    return level;
  }

  int Cause() {
    std::string shown;
    const int cause = ReadReplyField(reply_, "result_cause", shown);
    log_.Write(CAppLog::kNormalLevel, "result_cause =%s, =%d", shown.c_str(), cause);
    return cause;
  }

  // Close access; -3 when that fails, else the result the road had.
  int CloseThen(int result) {
    log_.Write(CAppLog::kNormalLevel, "Close auth");
    return Send(kCloseCommand) ? result : kHardwareCommandFailed;
  }

  // The plain tag is tried first and wins when a reply holds both. The verified flag changes only
  // the log wording.
  int MatchTags(bool verified) {
    if (ReplyHoldsTag(reply_, settings_.plain_tag)) {
      log_.Write(CAppLog::kNormalLevel, verified ? "Find Non-tag, will return 1." : "Find Non-tag, return 1.");
      return kHardwarePlain;
    }
    if (ReplyHoldsTag(reply_, settings_.secure_tag)) {
      log_.Write(CAppLog::kNormalLevel, verified ? "Find SS-tag, will return 2." : "Find SS-tag, return 2.");
      return kHardwareSecure;
    }
    log_.Write(CAppLog::kNormalLevel,
               verified ? "No match Tag found, will return -4." : "No match Tag found, return -4.");
    return kHardwareUnknown;
  }

  // The cause is checked before the level is used. A level of 0, which is also what a missing
  // field reads as, leads to verification; any other level goes straight to the details.
  int Run() {
    if (!Send(kStatusCommand)) return kHardwareCommandFailed;
    log_.Write(CAppLog::kNormalLevel, "Step1 status_info:%s", Shown().c_str());
    const int level = Level();
    if (Cause() != 0) return kHardwareCauseSet;
    return level != 0 ? WithoutVerification() : WithVerification();
  }

 private:
  int WithoutVerification() {
    log_.Write(CAppLog::kNormalLevel, "No auth needed:");
    if (!Send(kDetailsCommand)) {
      log_.Write(CAppLog::kNormalLevel, "Step2 hw_details cmd fail.");
      return kHardwareCommandFailed;
    }
    log_.Write(CAppLog::kNormalLevel, "Step2 hw_details:%s", Shown().c_str());
    if (Cause() != 0) return kHardwareCauseSet;
    return MatchTags(false);
  }

  // Once the code went out the module may be open: every road from here
  // closes access again, the early failures included.
  int WithVerification() {
    log_.Write(CAppLog::kNormalLevel, "Need open auth first:");
    if (!Send("at@sec:code_verify(3,{" + settings_.access_code + "})\r\n")) {
      // The result of closing is dropped here, since the command failure is reported either way.
      CloseThen(kHardwareCommandFailed);
      return kHardwareCommandFailed;
    }
    log_.Write(CAppLog::kNormalLevel, "Step2 code_verify:%s", Shown().c_str());
    if (Cause() != 0) {
      CloseThen(kHardwareCauseSet);
      return kHardwareCauseSet;
    }
    if (!Send(kStatusCommand)) {
      CloseThen(kHardwareCommandFailed);
      return kHardwareCommandFailed;
    }
    log_.Write(CAppLog::kNormalLevel, "Step3 status_info:%s", Shown().c_str());
    const int level = Level();
    if (Cause() != 0) {
      CloseThen(kHardwareCauseSet);
      return kHardwareCauseSet;
    }
    // Verification asks for level 3, and only exactly 3 is accepted; a reply with level 2 ends as
    // kHardwareLevelDenied once access is closed.
    if (level != 3) {
      log_.Write(CAppLog::kNormalLevel, "Access(%d) is denied .", level);
      log_.Write(CAppLog::kNormalLevel, "Step5, Close auth");
      return Send(kCloseCommand) ? kHardwareLevelDenied : kHardwareCommandFailed;
    }
    if (!Send(kDetailsCommand)) {
      CloseThen(kHardwareCommandFailed);
      return kHardwareCommandFailed;
    }
    log_.Write(CAppLog::kNormalLevel, "Step4 hw_details:%s", Shown().c_str());
    if (Cause() != 0) return CloseThen(kHardwareCauseSet);
    // The argument is evaluated before the call, so the tags are matched while reply_ still holds
    // the details; the close command then replaces it. If closing fails, the kind just found is
    // lost and -3 is returned.
    return CloseThen(MatchTags(true));
  }

  IGlobalTools::IMbimChannel& channel_;
  CAppLog& log_;
  const SecuritySettings& settings_;
  std::string reply_;
};

}  // namespace

int ReadReplyField(const std::string& reply, const std::string& key, std::string& shown) {
  shown.clear();
  const size_t at = reply.find(key + " =");
  if (at == std::string::npos) return 0;
  // Steps over the key and the two characters " =": for "access_level =3" the key has 12
  // characters, so position is 14, the "3".
  size_t position = at + key.size() + 2;
  while (position < reply.size() && reply[position] == ' ') ++position;
  if (position >= reply.size()) return 0;
  shown.assign(1, reply[position]);
  // One character is read, so a field is taken as a single digit from 0 to 9.
  return std::isdigit(static_cast<unsigned char>(reply[position])) ? reply[position] - '0' : 0;
}

bool ReplyHoldsTag(const std::string& reply, const std::string& tag) {
  // An empty tag would be found in any longer reply, so it is refused and an unset tag matches
  // nothing.
  return !tag.empty() && reply.size() > 1 && reply.find(tag, 1) != std::string::npos;
}

std::string MaskAccessCode(const std::string& reply, const std::string& access_code) {
  if (access_code.empty()) return reply;
  const std::string code = lower(access_code);
  std::string masked = reply;
  const std::string low = lower(reply);
  // The search runs on lower-case copies and the stars go into the original. Both have the same
  // length, so offsets agree: code "ab12" turns "xAB12y" into "x****y".
  for (size_t at = low.find(code); at != std::string::npos; at = low.find(code, at + code.size())) {
    masked.replace(at, code.size(), std::string(code.size(), '*'));
  }
  return masked;
}

int CheckFirmwareFlag(const ChannelSource& channels, CAppLog& log, const SecuritySettings& settings) {
  log.Write(CAppLog::kNormalLevel, "CheckFirmwareFlag Enter");
  ChannelHandle channel(channels());
  if (channel.get() == nullptr) return kHardwareUnknown;
  if (channel.get()->Open() != 0) {
    log.Write(CAppLog::kNormalLevel, "Open mbim channel fail, return -4.");
    return kHardwareUnknown;
  }
  return SecurityDialogue(*channel.get(), log, settings).Run();
}
