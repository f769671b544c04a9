// RSS 0.9x, 2.0 and 1.0 (RDF). The three share their item vocabulary; they
// differ in where the items sit (inside <channel>, or beside it in RDF).
#include <string>
#include <string_view>

#include "shared/core/text.h"
#include "velka-ti/ingest/feed_detail.h"

namespace velka::ingest::detail {
namespace {

void add_author(std::vector<std::string>& authors, std::string name) {
  if (!name.empty()) authors.push_back(std::move(name));
}

// Elements of the RSS vocabulary itself carry the channel's prefix (none in
// practice); elements of other vocabularies (media:title, itunes:summary)
// never stand in for them. Extensions are taken by local name under any
// prefix: content:encoded, dc:creator, dc:date, atom:link, atom:updated.
void read_item_element(pugi::xml_node child, std::string_view core, std::string_view document_url,
                       FeedEntry& e, std::optional<timeutil::Instant>& dc_date) {
  const char* name = child.name();
  const std::string_view local = local_name(name);
  if (prefix_of(name) == core) {
    if (local == "title") {
      e.title = plain_text(child);
    } else if (local == "link") {
      std::string href = plain_text(child);
      if (!href.empty())
        e.links.push_back(FeedLink{resolve_link(std::move(href), child, document_url), std::nullopt});
    } else if (local == "guid") {
      e.id = plain_text(child);
    } else if (local == "description") {
      e.summary = element_text(child);
    } else if (local == "pubDate") {
      e.published = date_of(child);
    } else if (local == "author") {
      add_author(e.authors, plain_text(child));
    }
    return;
  }
  if (local == "encoded") {
    e.content = element_text(child);
  } else if (local == "creator") {
    add_author(e.authors, plain_text(child));
  } else if (local == "date") {
    dc_date = date_of(child);
  } else if (local == "updated" || local == "modified") {
    e.updated = date_of(child);
  } else if (local == "link") {
    add_atom_link(child, document_url, e.links);
  }
}

FeedEntry read_item(pugi::xml_node item, std::string_view core, std::string_view document_url) {
  FeedEntry e;
  // RDF names each item by its URI.
  if (const char* about = attribute(item, "about")) e.id = std::string(text::trim(about));
  std::optional<timeutil::Instant> dc_date;
  for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) read_item_element(c, core, document_url, e, dc_date);
  if (!e.published) e.published = dc_date;
  return e;
}

bool is_core(pugi::xml_node n, std::string_view core, std::string_view local) {
  return n.type() == pugi::node_element && prefix_of(n.name()) == core && local_name(n.name()) == local;
}

void read_items(pugi::xml_node parent, std::string_view core, std::string_view document_url, Feed& feed) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (is_core(c, core, "item")) feed.entries.push_back(read_item(c, core, document_url));
}

}  // namespace

Feed read_rss(pugi::xml_node root, std::string_view document_url) {
  pugi::xml_node channel;
  for (pugi::xml_node c = root.first_child(); c && !channel; c = c.next_sibling())
    if (c.type() == pugi::node_element && local_name(c.name()) == "channel") channel = c;
  // RDF's root is rdf:RDF, so the RSS prefix is read off the channel.
  const std::string core(channel ? prefix_of(channel.name()) : std::string_view());
  Feed feed;
  if (channel) {
    for (pugi::xml_node c = channel.first_child(); c; c = c.next_sibling())
      if (is_core(c, core, "title")) {
        feed.title = plain_text(c);
        break;
      }
    read_items(channel, core, document_url, feed);
  }
  read_items(root, core, document_url, feed);
  return feed;
}

}  // namespace velka::ingest::detail
