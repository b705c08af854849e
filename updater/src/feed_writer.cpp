/*
 * Builds an XML tree from a Feed and returns it as indented UTF-8 text, in the form that parseFeed
 * reads. writeFeed lays down the declaration, the rss element with its namespace and the channel
 * values, then writeRelease adds one item per release with its downloads. Nodes appear in the
 * order they are appended. Nothing is validated here: a feed that breaks the parser's rules is
 * written all the same.
 */
#include "updater/feed_writer.h"

#include <pugixml.hpp>
#include <sstream>

#include "detail/rfc822_date.h"
#include "updater/encoding.h"

namespace updater {
namespace {

// The parser accepts any prefix bound to the namespace; what matters is that `ours` and the xmlns
// attribute in writeFeed use the same one.
constexpr const char* prefix = "u";

std::string ours(std::string_view local) {
  return std::string(prefix) + ":" + std::string(local);
}

// The text goes in unescaped, because pugixml escapes characters such as '&' and '<' when it
// saves. Escaping beforehand would do it twice.
void addText(pugi::xml_node parent, const std::string& name, const std::string& text) {
  parent.append_child(name.c_str()).text().set(text.c_str());
}

// The version and the date are written unconditionally because the parser requires them; optional
// values are left out when empty or unset.
void writeRelease(pugi::xml_node channel, const Release& release) {
  pugi::xml_node item = channel.append_child("item");
  if (!release.title.empty()) addText(item, "title", release.title);
  addText(item, "pubDate", detail::formatRfc822Date(release.published));
  addText(item, ours("version"), release.version.text());
  if (!release.displayVersion.empty())
    addText(item, ours("displayVersion"), release.displayVersion);
  // At most one of the notes and their link may be set, since parseFeed refuses an item that has
  // both.
  if (!release.releaseNotes.empty()) addText(item, ours("releaseNotes"), release.releaseNotes);
  if (!release.releaseNotesUrl.empty()) {
    addText(item, ours("releaseNotesLink"), release.releaseNotesUrl);
  }
  if (release.minimumOsVersion) {
    addText(item, ours("minimumOsVersion"), release.minimumOsVersion->text());
  }
  // False is expressed by leaving the element out.
  if (release.critical) addText(item, ours("critical"), "true");
  if (!release.channel.empty()) addText(item, ours("channel"), release.channel);
  if (release.phasedRolloutInterval.count() > 0) {
    addText(item, ours("phasedRolloutInterval"),
            std::to_string(release.phasedRolloutInterval.count()));
  }
  for (const Download& download : release.downloads) {
    pugi::xml_node node = item.append_child(ours("download").c_str());
    node.append_attribute("os").set_value(download.os.c_str());
    node.append_attribute("arch").set_value(download.arch.c_str());
    node.append_attribute("url").set_value(download.url.c_str());
    // pugixml copies the value, so the temporary string may end with the statement.
    node.append_attribute("length").set_value(std::to_string(download.length).c_str());
    node.append_attribute("type").set_value(download.type.c_str());
    node.append_attribute("signature").set_value(toBase64(download.signature).c_str());
    // Tests whether a size is set, not whether it is positive, so a known size of zero is still
    // written.
    if (download.installedSize) {
      node.append_attribute("installedSize")
          .set_value(std::to_string(*download.installedSize).c_str());
    }
    for (const std::string& argument : download.installerArguments) {
      addText(node, ours("argument"), argument);
    }
  }
}

}  // namespace

std::string writeFeed(const Feed& feed) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("utf-8");
  pugi::xml_node rss = document.append_child("rss");
  rss.append_attribute("version").set_value("2.0");
  // Without this declaration parseFeed finds no prefix and rejects the document as not a feed.
  rss.append_attribute((std::string("xmlns:") + prefix).c_str())
      .set_value(std::string(feedNamespace).c_str());
  pugi::xml_node channel = rss.append_child("channel");
  addText(channel, "title", feed.title);
  if (!feed.link.empty()) addText(channel, "link", feed.link);
  // The application and the serial are required by the parser, which also treats an empty
  // application as missing.
  addText(channel, ours("application"), feed.applicationId);
  addText(channel, ours("serial"), std::to_string(feed.serial));
  if (feed.expires) addText(channel, ours("expires"), detail::formatRfc822Date(*feed.expires));
  for (const Release& release : feed.releases) writeRelease(channel, release);

  std::ostringstream out;
  document.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
  // Calling str on an rvalue lets the stream give up its buffer instead of copying it.
  return std::move(out).str();
}

}  // namespace updater
