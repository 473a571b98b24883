#include "PackageInfo.h"

#include <exception>
#include <fstream>
#include <iterator>

#include "FirmwarePaths.h"
#include "PaddedXml.h"
#include "tinyxml.h"

namespace {

std::string Text(const TiXmlElement* element) {
  const char* text = element->GetText();
  return text ? text : "";
}

std::string Attribute(const TiXmlElement* element, const char* name) {
  if (element == nullptr) return "";
  const char* value = element->Attribute(name);
  return value ? value : "";
}

CarrierInfo ReadCarrier(const TiXmlElement* carrier) {
  CarrierInfo info;
  info.id = Attribute(carrier, "id");
  info.ver = Attribute(carrier, "ver");
  const TiXmlElement* image = carrier->FirstChildElement("FWImage");
  info.fw_image_file = Attribute(image, "file");
  info.fw_image_ver = Attribute(image, "ver");
  const TiXmlElement* pack = carrier->FirstChildElement("CustPack");
  info.cust_pack_file = Attribute(pack, "file");
  info.cust_pack_ver = Attribute(pack, "ver");
  return info;
}

bool IsUtf8(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    size_t extra = 0;
    unsigned long value = 0;
    unsigned long minimum = 0;
    if (byte < 0x80) {
      ++at;
      continue;
    }
    if ((byte & 0xE0) == 0xC0) {
      extra = 1, value = byte & 0x1F, minimum = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
      extra = 2, value = byte & 0x0F, minimum = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
      extra = 3, value = byte & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (extra > text.size() - at - 1) return false;
    for (size_t i = 1; i <= extra; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    at += extra + 1;
  }
  return true;
}

// TinyXML's writer passes "&#x" through unescaped, so the reader would take
// it for a character reference.
bool HoldsHexReference(const std::string& text) { return text.find("&#x") != std::string::npos; }

// The reader drops blanks at the start and end of an element's text and
// condenses runs of them (only the space is written as it is; other blanks
// are written as references); in a UTF-8 document it also drops byte order
// marks at the start. Such a text goes out as CDATA, which it reads verbatim.
bool NeedsVerbatimText(const std::string& text) {
  if (text.empty()) return false;
  static const char* const kMarks[] = {"\xEF\xBB\xBF", "\xEF\xBF\xBE", "\xEF\xBF\xBF"};
  for (const char* mark : kMarks) {
    if (text.rfind(mark, 0) == 0) return true;
  }
  return text.front() == ' ' || text.back() == ' ' || text.find("  ") != std::string::npos ||
         HoldsHexReference(text);
}

// CDATA cannot hold its own end, and a line end in it would be written as
// the system's line end.
bool TextIsWritable(const std::string& text) {
  if (!IsUtf8(text)) return false;
  return !NeedsVerbatimText(text) ||
         (text.find("]]>") == std::string::npos && text.find('\n') == std::string::npos);
}

bool AttributeIsWritable(const std::string& value) { return IsUtf8(value) && !HoldsHexReference(value); }

void AddTextElement(TiXmlElement& parent, const char* name, const std::string& text) {
  TiXmlElement element(name);
  TiXmlText content(text);
  content.SetCDATA(NeedsVerbatimText(text));
  element.InsertEndChild(content);
  parent.InsertEndChild(element);
}

}  // namespace

bool PackageInfoIsWritable(const PackageInfo& info) {
  if (!TextIsWritable(info.package_ver) || !TextIsWritable(info.package_type)) return false;
  for (const CarrierInfo& c : info.carriers) {
    for (const std::string* value :
         {&c.id, &c.ver, &c.fw_image_file, &c.fw_image_ver, &c.cust_pack_file, &c.cust_pack_ver}) {
      if (!AttributeIsWritable(*value)) return false;
    }
  }
  return true;
}

bool ParsePackageInfo(const std::string& text, PackageInfo& info, std::string* refusal) {
  TiXmlDocument document;
  const k270xml::XmlParse parse = k270xml::ParseXml(text, document);
  if (parse.outcome == k270xml::XmlOutcome::refused && refusal != nullptr) *refusal = parse.refusal;
  if (parse.outcome != k270xml::XmlOutcome::parsed) return false;
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr) return false;
  const TiXmlElement* version = root->FirstChildElement("PackageVer");
  const TiXmlElement* type = root->FirstChildElement("PackageType");
  const TiXmlElement* list = root->FirstChildElement("CarrierList");
  if (version == nullptr || type == nullptr || list == nullptr) return false;
  PackageInfo read;
  read.package_ver = Text(version);
  read.package_type = Text(type);
  for (const TiXmlElement* carrier = list->FirstChildElement("Carrier"); carrier != nullptr;
       carrier = carrier->NextSiblingElement("Carrier")) {
    read.carriers.push_back(ReadCarrier(carrier));
  }
  info = std::move(read);
  return true;
}

bool ReadPackageInfo(const std::filesystem::path& path, PackageInfo& info, std::string* refusal) {
  const std::filesystem::path file =
      path.empty() ? CFirmwarePaths::Instance().PreInstalled() / kPackageInfoFileName : path;
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return false;
  // A description of any size could be inflated out of a small package.
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return false;
  if (size > k270xml::kInputBounds.max_bytes) {
    if (refusal != nullptr) *refusal = k270xml::SizeRefusal(k270xml::kInputBounds);
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return false;  // the file buffer throws on a read error
  }
  return ParsePackageInfo(text, info, refusal);
}

bool WritePackageInfo(const std::filesystem::path& path, const PackageInfo& info) {
  // Texts read from a file in another encoding would be written under the
  // UTF-8 declaration and make the new file unreadable; texts the reader
  // would change are written verbatim or refused.
  if (!PackageInfoIsWritable(info)) return false;
  TiXmlDocument document;
  document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
  TiXmlElement package("Package");
  AddTextElement(package, "PackageVer", info.package_ver);
  AddTextElement(package, "PackageType", info.package_type);
  TiXmlElement list("CarrierList");
  for (const CarrierInfo& carrier : info.carriers) {
    TiXmlElement element("Carrier");
    element.SetAttribute("id", carrier.id);
    element.SetAttribute("ver", carrier.ver);
    TiXmlElement image("FWImage");
    image.SetAttribute("file", carrier.fw_image_file);
    image.SetAttribute("ver", carrier.fw_image_ver);
    element.InsertEndChild(image);
    TiXmlElement pack("CustPack");
    pack.SetAttribute("file", carrier.cust_pack_file);
    pack.SetAttribute("ver", carrier.cust_pack_ver);
    element.InsertEndChild(pack);
    list.InsertEndChild(element);
  }
  package.InsertEndChild(list);
  document.InsertEndChild(package);

  TiXmlPrinter printer;
  document.Accept(&printer);
  std::ofstream out(path, std::ios::trunc);
  out << printer.Str();
  out.close();
  return !out.fail();
}

bool IsFullPackage(const PackageInfo& info) {
  const std::string& type = info.package_type;
  if (type.size() != 4) return false;
  const char full[] = "FULL";
  for (size_t i = 0; i < 4; ++i) {
    char c = type[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != full[i]) return false;
  }
  return true;
}
