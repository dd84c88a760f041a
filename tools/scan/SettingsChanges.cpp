/*
 * Finds which scan settings differ between the document sent to the driver and the one read back,
 * and writes them for the user. Each document is flattened into entries keyed by element path, so
 * the two can be compared without regard to the order of their elements. CompareSettings then goes
 * through the sent entries for changed values and lost items, and through the current ones for
 * items that were added.
 */
#include "tools/scan/SettingsChanges.h"

#include <map>

#include "tools/scan/XmlTree.h"

namespace lmn45::tools {
namespace {

// These texts are both the compared values of an item and the words the user reads, so OwnerSetIn
// and CompareSettings depend on them too.
constexpr const char* kSet = "set";
constexpr const char* kNotSet = "not set";

// One compared value of a settings document.
struct Entry {
  std::string key;    // the element path with the ID and DependsOnValue of every level
  std::string label;
  std::string value;
  bool item = false;  // a list item: value is kSet or kNotSet
  std::string owner;  // the key of the nearest item above, empty at the top
};

struct Flat {
  std::vector<Entry> entries;  // in document order
  // Holds positions rather than pointers, which would dangle when entries grows.
  std::map<std::string, size_t> index;
};

// These names stay in the key but are left out of the label, where they would tell the user
// nothing.
bool IsContainer(const std::string& name) {
  return name == "List" || name == "Item" || name == "Enum" || name == "Range" || name == "Value";
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool HasElementChildren(xmlNode* node) {
  for (xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) return true;
  }
  return false;
}

class Flattener {
 public:
  explicit Flattener(Flat& flat) : m_flat(flat) {}

  // ids: the IDs of the items above; names: the element names below the last of them.
  void Walk(xmlNode* node, const std::string& prefix, const std::string& owner, const std::vector<std::string>& ids,
            std::vector<std::string> names) {
    const std::string name = reinterpret_cast<const char*>(node->name);
    // Nothing below Limits becomes an entry, so a difference there is not reported as a changed
    // setting.
    if (name == "Limits") return;
    std::string key = prefix + "/" + name;
    if (xml::HasAttribute(node, "ID")) key += "[" + xml::Attribute(node, "ID") + "]";
    std::string depends;
    if (xml::HasAttribute(node, "DependsOnValue")) {
      depends = xml::Attribute(node, "DependsOnValue");
      key += "[" + depends + "]";
    }
    if (!IsContainer(name)) names.push_back(depends.empty() ? name : name + " (" + depends + ")");

    if (name == "Item") {
      std::vector<std::string> itemIds = ids;
      itemIds.push_back(xml::Attribute(node, "ID"));
      if (xml::HasAttribute(node, "IsSet")) {
        const bool set = xml::Attribute(node, "IsSet") == "true";
        Add({key, Label(itemIds, {xml::Attribute(node, "Name")}), set ? kSet : kNotSet, true, owner});
        // What lies below an item that is not set is left out, so switching an item off is one
        // change and not one for each value under it.
        if (!set) return;
      }
      // The item becomes the owner of what is below it, and the names start afresh because its ID
      // now stands for the path so far.
      for (xmlNode* child : xml::Children(node)) Walk(child, key, key, itemIds, {});
      return;
    }
    if (name == "Enum") {
      Add({key, Label(ids, names), xml::EnumCurrent(node), false, owner});
      return;
    }
    if (name == "Range") {
      Add({key, Label(ids, names), Trim(xml::Text(xml::Child(node, "Value"))), false, owner});
      return;
    }
    if (!HasElementChildren(node)) {
      // Trimmed so that line breaks and indentation around a value do not count as a change: " 300
      // " equals "300".
      Add({key, Label(ids, names), Trim(xml::Text(node)), false, owner});
      return;
    }
    for (xmlNode* child : xml::Children(node)) Walk(child, key, owner, ids, names);
  }

 private:
  static std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts) {
      // An item without an ID or Name gives an empty part, which would otherwise leave a doubled
      // separator.
      if (part.empty()) continue;
      if (!text.empty()) text += separator;
      text += part;
    }
    return text;
  }
  static std::string Label(const std::vector<std::string>& ids, const std::vector<std::string>& names) {
    const std::string above = Join(ids, "/");
    const std::string below = Join(names, "/");
    // IDs "a", "b" and names "x", "y" give "a/b x/y"; the space is left out when either half is
    // empty.
    return above.empty() || below.empty() ? above + below : above + " " + below;
  }
  void Add(Entry entry) {
    // The first element of a path wins and later ones are dropped, so each key has one entry.
    if (m_flat.index.count(entry.key) != 0) return;  // a second element of the same path
    m_flat.index[entry.key] = m_flat.entries.size();
    m_flat.entries.push_back(std::move(entry));
  }

  Flat& m_flat;
};

Flat Flatten(const std::wstring& text) {
  Flat flat;
  xml::Doc doc = xml::Parse(text);
  xmlNode* root = doc != nullptr ? xmlDocGetRootElement(doc.get()) : nullptr;
  // A text that does not parse gives an empty Flat and no error, so CompareSettings then sees a
  // document without settings.
  if (root != nullptr) Flattener(flat).Walk(root, "", "", {}, {});
  return flat;
}

const Entry* Find(const Flat& flat, const std::string& key) {
  auto it = flat.index.find(key);
  return it == flat.index.end() ? nullptr : &flat.entries[it->second];
}

// An item present in one document only counts when the item above it is set in the other.
bool OwnerSetIn(const Flat& other, const std::string& owner) {
  // Without this rule, an item that vanished because its parent was switched off would be reported
  // besides the parent.
  if (owner.empty()) return true;
  const Entry* entry = Find(other, owner);
  return entry != nullptr && entry->value == kSet;
}

}  // namespace

// Changes come in the order of the sent document, followed by items set only in the current one. A
// plain value that one document lacks is not reported.
std::vector<SettingChange> CompareSettings(const std::wstring& sent, const std::wstring& after) {
  const Flat asked = Flatten(sent);
  const Flat now = Flatten(after);
  std::vector<SettingChange> changes;
  for (const Entry& entry : asked.entries) {
    if (const Entry* other = Find(now, entry.key)) {
      // With 310 sent and 300 read back under the same key, the change holds asked "310" and set
      // "300".
      if (other->value != entry.value) changes.push_back({entry.label, entry.value, other->value});
    } else if (entry.item && entry.value == kSet && OwnerSetIn(now, entry.owner)) {
      changes.push_back({entry.label, kSet, kNotSet});
    }
  }
  for (const Entry& entry : now.entries) {
    // Items in both documents were dealt with by the first loop, so only those missing from the
    // sent one are looked at here.
    if (Find(asked, entry.key) == nullptr && entry.item && entry.value == kSet && OwnerSetIn(asked, entry.owner)) {
      changes.push_back({entry.label, kNotSet, kSet});
    }
  }
  return changes;
}

std::string DescribeChange(const SettingChange& change) {
  return change.setting + ": " + change.asked + " -> " + change.set;
}

void WriteAdjustedSettings(std::ostream& err, const std::string& cause, const std::vector<SettingChange>& changes) {
  err << "lmn45scan: the driver adjusted the settings to values the scanner allows (" << cause << "); asked -> set:\n";
  for (const SettingChange& change : changes) err << "  " << DescribeChange(change) << "\n";
  // The driver can report an adjustment that shows up in no compared value; this line keeps the
  // heading from standing over nothing.
  if (changes.empty()) err << "  (no value asked for differs from the current settings)\n";
}

}  // namespace lmn45::tools
