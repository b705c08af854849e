/*
 * Turns a Feed into the text of an RSS document with the updater's own elements under a namespace
 * prefix. writeFeed() lays out the root and channel, writeRelease() adds one item per release, and
 * writeDownload() nests downloads and their deltas inside it. All of them append to one XmlWriter,
 * whose stack of open names drives both indentation and closing tags. Each open() therefore needs
 * exactly one close() or closeEmpty(), and optional values are left out when unset.
 */
#include "updater/feed_writer.h"

#include <string>
#include <vector>

#include "feed/rfc822_date.h"
#include "updater/encoding.h"

namespace updater {
namespace {

// Bound to kFeedNamespace on the root element in writeFeed(); ours() puts it before each name, so
// the two must use the same constant.
constexpr std::string_view kPrefix = "u";

// Writes XML the way parseFeed reads it: one element per line, indented by depth, each value
// escaped so that it reads back to the same characters (a "\r" included, which a reader would
// otherwise turn into "\n", and white space in attributes, which it would turn into spaces).
class XmlWriter {
 public:
  // Moves the text out, hence callable only on an rvalue: the writer is spent afterwards.
  std::string finish() && { return std::move(_out); }

  void declaration() { _out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"; }

  // Opens <name attributes...>; close() ends it, or closeEmpty() ends it as <name ... />.
  void open(std::string_view name) {
    // Indents before the name is pushed, so the depth counts only the enclosing elements.
    indent();
    _out += '<';
    _out += name;
    // Stored as a copy, because callers pass temporaries such as ours("download") that are gone by
    // the time close() needs the name.
    _names.emplace_back(name);
  }
  // Valid only between open() and endTag() or closeEmpty(), while the start tag is still
  // unfinished.
  void attribute(std::string_view name, std::string_view value) {
    _out += ' ';
    _out += name;
    _out += "=\"";
    escape(value, true);
    _out += '"';
  }
  void endTag() { _out += ">\n"; }
  void closeEmpty() {
    _out += " />\n";
    _names.pop_back();
  }
  void close() {
    const std::string name = std::move(_names.back());
    // Popped before indenting, so that the closing tag lines up with its opening one.
    _names.pop_back();
    indent();
    _out += "</" + name + ">\n";
  }

  void textElement(std::string_view name, std::string_view text) {
    indent();
    _out += '<';
    _out += name;
    _out += '>';
    // The text sits on the same line as both tags, since any white space added around it would
    // become part of the value.
    escape(text, false);
    _out += "</";
    _out += name;
    _out += ">\n";
  }

 private:
  // Two spaces for each open element: an item, inside rss and channel, starts four spaces in.
  void indent() { _out.append(2 * _names.size(), ' '); }

  void escape(std::string_view text, bool inAttribute) {
    for (const char c : text) {
      switch (c) {
        case '&':
          _out += "&amp;";
          break;
        case '<':
          _out += "&lt;";
          break;
        case '>':
          _out += "&gt;";
          break;
        case '"':
          // A quote would end an attribute's value early, but is harmless in element text.
          _out += inAttribute ? "&quot;" : "\"";
          break;
        default: {
          // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
          // negative there and be taken for control characters.
          const bool control = static_cast<unsigned char>(c) < 0x20;
          const bool keptAsIs = !inAttribute && (c == '\n' || c == '\t');
          if (control && !keptAsIs) {
            // Written as a decimal reference: "\r" becomes "&#13;", and a tab inside an attribute
            // "&#9;".
            _out += "&#" + std::to_string(static_cast<int>(c)) + ";";
          } else {
            _out += c;
          }
        }
      }
    }
  }

  std::string _out;
  std::vector<std::string> _names;
};

std::string ours(std::string_view local) {
  return std::string(kPrefix) + ":" + std::string(local);
}

void writeDownload(XmlWriter& xml, const Download& download) {
  xml.open(ours("download"));
  xml.attribute("os", download.os);
  xml.attribute("arch", download.arch);
  xml.attribute("url", download.url);
  xml.attribute("length", std::to_string(download.length));
  xml.attribute("type", download.type);
  xml.attribute("signature", toBase64(download.signature));
  if (download.installedSize) {
    xml.attribute("installedSize", std::to_string(*download.installedSize));
  }
  // Without arguments or deltas the element has no children, so it ends here and must not reach
  // the close() below.
  if (download.installerArguments.empty() && download.deltas.empty()) {
    xml.closeEmpty();
    return;
  }
  xml.endTag();
  for (const std::string& argument : download.installerArguments) {
    xml.textElement(ours("argument"), argument);
  }
  for (const Delta& delta : download.deltas) {
    xml.open(ours("delta"));
    xml.attribute("from", delta.from.text());
    xml.attribute("url", delta.url);
    xml.attribute("length", std::to_string(delta.length));
    xml.attribute("signature", toBase64(delta.signature));
    // A delta carries everything in attributes, so closeEmpty() takes its name off the stack and
    // the next one starts at the same depth.
    xml.closeEmpty();
  }
  xml.close();
}

void writeRelease(XmlWriter& xml, const Release& release) {
  xml.open("item");
  xml.endTag();
  if (!release.title.empty()) xml.textElement("title", release.title);
  xml.textElement("pubDate", detail::formatRfc822Date(release.published));
  xml.textElement(ours("version"), release.version.text());
  if (!release.displayVersion.empty()) {
    xml.textElement(ours("displayVersion"), release.displayVersion);
  }
  if (!release.releaseNotes.empty()) xml.textElement(ours("releaseNotes"), release.releaseNotes);
  if (!release.releaseNotesUrl.empty()) {
    xml.textElement(ours("releaseNotesLink"), release.releaseNotesUrl);
  }
  if (release.minimumOsVersion) {
    xml.textElement(ours("minimumOsVersion"), release.minimumOsVersion->text());
  }
  if (release.critical) xml.textElement(ours("critical"), "true");
  if (!release.channel.empty()) xml.textElement(ours("channel"), release.channel);
  // Zero means no phased rollout and is written as a missing element; otherwise the bare count
  // goes out, in the interval's own unit.
  if (release.phasedRolloutInterval.count() > 0) {
    xml.textElement(ours("phasedRolloutInterval"),
                    std::to_string(release.phasedRolloutInterval.count()));
  }
  for (const Download& download : release.downloads) writeDownload(xml, download);
  xml.close();
}

}  // namespace

std::string writeFeed(const Feed& feed) {
  XmlWriter xml;
  xml.declaration();
  xml.open("rss");
  xml.attribute("version", "2.0");
  xml.attribute("xmlns:" + std::string(kPrefix), kFeedNamespace);
  xml.endTag();
  xml.open("channel");
  xml.endTag();
  xml.textElement("title", feed.title);
  if (!feed.link.empty()) xml.textElement("link", feed.link);
  xml.textElement(ours("application"), feed.applicationId);
  xml.textElement(ours("serial"), std::to_string(feed.serial));
  if (feed.expires) xml.textElement(ours("expires"), detail::formatRfc822Date(*feed.expires));
  for (const Release& release : feed.releases) writeRelease(xml, release);
  // Closes channel, then rss, in reverse order of opening.
  xml.close();
  xml.close();
  return std::move(xml).finish();
}

}  // namespace updater
