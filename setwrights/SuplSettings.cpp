/*
 * Converts a SUPL settings XML document into AT commands in a fixed order: TLS switch, certificate
 * segments, server, access point, version. GetSuplInfo bounds and loads the file, ReadText parses
 * it, and SuplReader walks the root's children, appending to the caller's list. A file that is too
 * large or outside the parser's bounds is refused whole, while a bad field costs only the command
 * that needs it. Missing elements are logged and skipped, so a partial file still yields the
 * commands for what it contains.
 */
#include "SuplSettings.h"

#include "PaddedXml.h"
#include "ValueCheck.h"
#include "platform/files.h"

#include <tinyxml.h>

#include <cstdio>

namespace setwrights {

namespace {

// The text of the first child element of that name; empty when it or its
// text is missing.
std::string child_text(const TiXmlElement* parent, const char* name) {
  const TiXmlElement* child = parent != nullptr ? parent->FirstChildElement(name) : nullptr;
  // TinyXML returns null here unless the element's first child is text, so an element that starts
  // with a comment or a nested element counts as empty.
  const char* text = child != nullptr ? child->GetText() : nullptr;
  return text != nullptr ? text : "";
}

// Keeps references to the caller's list and report, so both must outlive it. Its only state of its
// own is tls_on_, which links the TLS switch to the certificate step.
class SuplReader {
 public:
  SuplReader(std::list<std::string>& commands, Report& report) : commands_(commands), report_(report) {}

  void Read(const TiXmlElement& root) {
    ReadTlsSwitch(root);
    // ReadTlsSwitch has to run first because it sets tls_on_; with TLS off, missing or invalid,
    // certificate content in the file is ignored.
    if (tls_on_) ReadCertificate(root);
    ReadServer(root);
    ReadAccessPoint(root);
    ReadVersion(root);
  }

 private:
  IGlobalTools::ILog& log() { return report_.log(); }

  // A number for a command; refused (false) when it does not fit an int.
  bool Number(const char* field, const std::string& text, int& value) {
    if (read_number(text, value) != NumberRead::out_of_range) return true;
    Refuse(field, "is out of range");
    return false;
  }
  // A text for a command; refused (false) when it could break the command.
  bool Text(const char* field, const std::string& text) {
    const std::string reason = unsafe_value_reason(text);
    if (reason.empty()) return true;
    Refuse(field, reason);
    return false;
  }
  bool Append(const char* field, const std::string& command) {
    // A command of exactly kMaxCommandBytes is still accepted. Only commands that carry free text
    // from the file pass through here; those built from one small number are appended directly.
    if (command.size() > kMaxCommandBytes) {
      Refuse(field, "makes a command longer than " + std::to_string(kMaxCommandBytes) + " bytes");
      return false;
    }
    commands_.push_back(command);
    return true;
  }
  void Refuse(const char* field, const std::string& reason) {
    report_.refuse(std::string("SUPL setting ") + field + " " + reason + "; its command is not sent");
  }

  void ReadTlsSwitch(const TiXmlElement& root) {
    // Presence is tested separately because child_text returns an empty text both for a missing
    // element and for one without text.
    if (root.FirstChildElement("Supl_TLS_Enabled") == nullptr) {
      log().Write(2, "[Info] Supl_TLS_Enabled is not configed .");
      return;
    }
    const std::string text = child_text(&root, "Supl_TLS_Enabled");
    // Beyond an int is as invalid as any other value but 0 and 1.
    int value = -1;
    // Empty text leaves value at -1, and overflow is set back to -1, so both fail the check below.
    // "1" queues the command and turns tls_on_ on, "0" queues it and leaves tls_on_ off, and "2"
    // queues nothing.
    if (!text.empty() && read_number(text, value) == NumberRead::out_of_range) value = -1;
    log().Write(2, "[Info] Get Supl_TLS_Enabled is [%s],integer=[%d]", text.c_str(), value);
    if (value != 0 && value != 1) {
      log().Write(0, "[Error] Get Supl_TLS_Enabled config is invalid.");
      return;
    }
    const std::string command = format_text("at+GTSLPTLSEN=%d", value);
    commands_.push_back(command);
    tls_on_ = value == 1;
    log().Write(2, "[Info] Get Supl_TLS_Enabled config success.cmd0=[%s]", command.c_str());
  }

  void ReadCertificate(const TiXmlElement& root) {
    const TiXmlElement* content = root.FirstChildElement("Supl_TLS_CertContent");
    if (content == nullptr) {
      log().Write(2, "[Info] Supl_TLS_CertContent is not configed.");
      return;
    }
    const std::string type_text = child_text(content, "cert_type");
    const std::string length_text = child_text(content, "cert_length");
    // Both values are repeated in each segment's command, so without either one no segment can be
    // built. This is not recorded as a refusal.
    if (type_text.empty() || length_text.empty()) return;
    int type = 0, length = 0;
    // Evaluation stops at the first failure, so an out-of-range cert_type is refused without
    // cert_length being looked at.
    if (!Number("cert_type", type_text, type) || !Number("cert_length", length_text, length)) return;
    const TiXmlElement* pieces = content->FirstChildElement("Cert_string");
    const TiXmlElement* segment = pieces != nullptr ? pieces->FirstChildElement("segment") : nullptr;
    // Walks the segments of the first Cert_string in document order; seq_no is passed on to the
    // module but does not sort them.
    for (; segment != nullptr; segment = segment->NextSiblingElement("segment")) {
      const char* raw_text = segment->GetText();
      const char* raw_seq = segment->Attribute("seq_no");
      const std::string text = raw_text != nullptr ? raw_text : "";
      int sequence = 0;
      // A refused segment is dropped by itself and the loop goes on. The null checks matter
      // because GetText and Attribute return null for missing text or a missing attribute.
      if (!Text("segment", text) || !Number("seq_no", raw_seq != nullptr ? raw_seq : "", sequence)) continue;
      // The argument order differs from the reading order: segment "abc" with length 1200, seq_no
      // 2 and type 1 gives at+GTSLPTLC=abc,1200,2,1.
      const std::string command = format_text("at+GTSLPTLC=%s,%d,%d,%d", text.c_str(), length, sequence, type);
      if (Append("segment", command)) {
        log().Write(2, "[Info] Get Supl_TLS_CertContent config success.cmd1=[%s]", command.c_str());
      }
    }
  }

  void ReadServer(const TiXmlElement& root) {
    const TiXmlElement* server = root.FirstChildElement("SuplServer");
    if (server == nullptr) {
      // Logged at level 0, whereas the other absent elements are logged at level 2.
      log().Write(0, "[Error] SuplServer is not configed.");
      return;
    }
    const std::string type = child_text(server, "Supl_Address_type");
    const std::string address = child_text(server, "Supl_Address");
    const std::string port = child_text(server, "Supl_Port_Number");
    // All three stay texts and are checked before they are formatted, since they are copied into
    // the command unchanged; the first bad one ends the check.
    if (!Text("Supl_Address_type", type) || !Text("Supl_Address", address) || !Text("Supl_Port_Number", port)) {
      return;
    }
    // Without a port the last comma goes too: type 1 and host "a" give AT+GTSLPSERVER=1,"a", and
    // port 7275 makes it AT+GTSLPSERVER=1,"a",7275.
    const std::string command =
        port.empty() ? format_text("AT+GTSLPSERVER=%s,\"%s\"\r\n", type.c_str(), address.c_str())
                     : format_text("AT+GTSLPSERVER=%s,\"%s\",%s\r\n", type.c_str(), address.c_str(), port.c_str());
    if (Append("SuplServer", command)) {
      log().Write(2, "[Info] Get SuplServer config success. cmd2=[%s]", command.c_str());
    }
  }

  void ReadAccessPoint(const TiXmlElement& root) {
    const TiXmlElement* apn = root.FirstChildElement("Supl_Apn_Name");
    if (apn == nullptr) {
      log().Write(2, "[Info] Supl_Apn_Name is not configed .");
      return;
    }
    const std::string pdp_type = child_text(apn, "APN_PDP_type");
    const std::string name = child_text(apn, "APN_Port_NAME");
    int cid = 0;
    // At most one of the three fields is refused per run, because the test stops at the first
    // failure.
    if (!Number("APN_CID", child_text(apn, "APN_CID"), cid) || !Text("APN_PDP_type", pdp_type) ||
        !Text("APN_Port_NAME", name)) {
      return;
    }
    // For example, cid 1, type IP and name supl give at+cgdcont=1,"IP","supl".
    const std::string command = format_text("at+cgdcont=%d,\"%s\",\"%s\"\r\n", cid, pdp_type.c_str(), name.c_str());
    if (Append("Supl_Apn_Name", command)) {
      log().Write(2, "[Info] Get Supl_Apn_Name config success.cmd3=[%s]", command.c_str());
    }
  }

  void ReadVersion(const TiXmlElement& root) {
    if (root.FirstChildElement("Supl_Ver_Info") == nullptr) {
      log().Write(2, "[Info] Supl_Ver_Info is not configed .");
      return;
    }
    const std::string text = child_text(&root, "Supl_Ver_Info");
    int version = 0;
    // Overflow is turned into -1 so that the range check below rejects it. It is therefore logged
    // and not refused, and does not affect the exit code.
    if (read_number(text, version) == NumberRead::out_of_range) version = -1;
    log().Write(2, "[Info] Supl_Ver_Info is [%s],Integer=[%d]", text.c_str(), version);
    // The empty test is needed because version starts at 0, which is itself an accepted value; 0,
    // 1 and 2 pass.
    if (text.empty() || version < 0 || version > 2) {
      log().Write(2, "[Info] Supl_Ver_Info is not configed or invalid.");
      return;
    }
    const std::string command = format_text("at+GTSLPVER=%d\r\n", version);
    commands_.push_back(command);
    log().Write(2, "[Info] Get Supl_Ver_Info config success.cmd4=[%s]", command.c_str());
  }

  std::list<std::string>& commands_;
  Report& report_;
  bool tls_on_ = false;
};

void ReadDocument(const TiXmlDocument& document, std::list<std::string>& commands, Report& report) {
  const TiXmlElement* root = document.RootElement();
  // Null when the document has no element at all; nothing is queued then.
  if (root == nullptr) {
    report.log().Write(0, "[Error]get RootElement fail, code=%s",
                       std::to_string(platform::last_error_code()).c_str());
    return;
  }
  SuplReader(commands, report).Read(*root);
}

// The file's bytes; false when it cannot be read or is larger than the bound.
bool ReadFileText(const std::string& path, std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  text.clear();
  char piece[4096];
  size_t got = 0;
  // The size is tested before each read, so reading stops soon after the bound is passed, with at
  // most one 4096-byte piece beyond it in memory.
  while (text.size() <= kMaxSuplFileBytes && (got = std::fread(piece, 1, sizeof piece, file)) > 0) {
    text.append(piece, got);
  }
  // fread returns 0 both at the end of the file and on an error, so ferror tells them apart; it
  // must be asked before fclose. The size test also catches files whose size was not known
  // beforehand.
  const bool read = std::ferror(file) == 0 && text.size() <= kMaxSuplFileBytes;
  std::fclose(file);
  return read;
}

// A document that parses is read; one outside the input bounds is refused
// whole, one that does not parse is logged (with its path, for a file).
void ReadText(const std::string& text, const std::string& path, std::list<std::string>& commands, Report& report) {
  TiXmlDocument document;
  const k270xml::XmlParse parse = k270xml::ParseXml(text, document);
  // The two failures differ for the user: a refusal is listed at the end and changes the exit
  // code, while malformed XML is only logged.
  if (parse.outcome == k270xml::XmlOutcome::refused) {
    report.refuse("SUPL settings file " + path + " is " + parse.refusal + "; none of its commands is sent");
  } else if (parse.outcome == k270xml::XmlOutcome::malformed) {
    // GetSuplInfoFromText passes an empty path, so malformed text from there is not logged here.
    if (!path.empty()) report.log().Write(0, "[Error]Load xml File fail, path=%s", path.c_str());
  } else {
    ReadDocument(document, commands, report);
  }
}

}  // namespace

// The return value is 0 in each case; the outcome shows only in commands and report.
int GetSuplInfo(const std::string& path, std::list<std::string>& commands, Report& report) {
  report.log().Write(2, "[info]GetSuplInfo enter.");
  const platform::PathStatus status = platform::path_status(path.c_str());
  std::string text;
  // Refuses a large regular file without opening it. A missing file falls through to ReadFileText,
  // where fopen fails and the path is logged.
  if (status.is_regular && status.size > kMaxSuplFileBytes) {
    report.refuse("SUPL settings file " + path + " is larger than " + std::to_string(kMaxSuplFileBytes) +
                  " bytes; none of its commands is sent");
  } else if (!ReadFileText(path, text)) {
    report.log().Write(0, "[Error]Load xml File fail, path=%s", path.c_str());
  } else {
    ReadText(text, path, commands, report);
  }
  report.log().Write(2, "[info]GetSuplInfo Done << ");
  return 0;
}

void GetSuplInfoFromText(const std::string& text, std::list<std::string>& commands, Report& report) {
  ReadText(text, "", commands, report);
}

}  // namespace setwrights
