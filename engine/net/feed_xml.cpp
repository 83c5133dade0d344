/*
 * Turns a UTF-8 XML feed (RSS, RDF-based RSS or Atom) into a ParsedFeed. parse_xml_feed lets
 * libxml2 build a tree, adjusts the namespace of an unfamiliar rss root, and then the folded name
 * of the root element selects a reader. The readers walk direct element children through
 * for_each_child and compare the names that key builds, so namespace spellings are handled in one
 * place. Nodes are borrowed from the document, which parse_xml_feed holds until the result is
 * complete; text is copied out of the tree before it goes into the result.
 */
#include "engine/net/feed_detail.hpp"

#include "shared/text.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <climits>
#include <memory>
#include <mutex>

namespace vt::net::detail {
namespace {

struct DocCloser {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct CtxtCloser {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};
struct BufferCloser {
  void operator()(xmlBuffer* b) const { xmlBufferFree(b); }
};

constexpr std::string_view k_rdf_ns = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// A null libxml2 string reads as empty. The view borrows the characters, so it must not outlive
// the node or buffer that owns them.
std::string_view sv(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : "";
}

// The element's name with its namespace folded to the usual prefix: "atom:link",
// "dc:creator", "content:encoded"; RSS 1.0 and 0.90 elements get no prefix. An element whose
// prefix was never declared keeps its written name, which is the usual prefix in practice.
std::string key(const xmlNode* n) {
  std::string_view local = sv(n->name);
  if (!n->ns || !n->ns->href) {
    return std::string(local);
  }
  std::string_view href = sv(n->ns->href);
  std::string_view prefix;
  if (href == "http://www.w3.org/2005/Atom" || href == "http://purl.org/atom/ns#") {
    prefix = "atom";
  } else if (href == "http://purl.org/rss/1.0/" || href == "http://my.netscape.com/rdf/simple/0.9/" ||
             href == "http://backend.userland.com/rss2" || href == "http://backend.userland.com/RSS2") {
    return std::string(local);
  } else if (href == "http://purl.org/rss/1.0/modules/content/") {
    prefix = "content";
  } else if (href == "http://purl.org/dc/elements/1.1/" || href == "http://purl.org/dc/terms/") {
    prefix = "dc";
  } else if (href == k_rdf_ns) {
    prefix = "rdf";
  } else {
    // An unlisted namespace gives "{href}local", so a foreign title or link cannot match a plain
    // name. read_own_namespace_as_rss also relies on the leading brace.
    return fmt::format("{{{}}}{}", href, local);
  }
  return fmt::format("{}:{}", prefix, local);
}

std::optional<std::string> attr(const xmlNode* n, const char* name) {
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    // An attribute in a namespace is passed over, so a foreign x:href is not taken for href.
    if (sv(a->name) == name && (!a->ns || a->ns->href == nullptr)) {
      // The returned string is a new allocation that has to go back through xmlFree, hence the
      // copy first. An attribute that is present but empty gives an empty string, not nullopt.
      xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
      std::string out(sv(v));
      xmlFree(v);
      return out;
    }
  }
  return std::nullopt;
}

std::optional<std::string> rdf_about(const xmlNode* n) {
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    bool in_rdf = a->ns && sv(a->ns->href) == k_rdf_ns;
    // The second test serves documents that never declare the rdf prefix: libxml2 then keeps
    // "rdf:about" as the whole name, with no namespace.
    if ((in_rdf && sv(a->name) == "about") || (!a->ns && sv(a->name) == "rdf:about")) {
      xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
      std::string out(sv(v));
      xmlFree(v);
      return out;
    }
  }
  return std::nullopt;
}

// Text and CDATA below the node. Entity references are not expanded: a feed's own entity
// definitions never multiply its text.
void append_text(const xmlNode* n, std::string& out) {
  // Recurses in document order, so a<b>b</b>c gives "abc". Comments, processing instructions and
  // entity reference nodes match neither branch and add nothing.
  for (const xmlNode* c = n->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      out += sv(c->content);
    } else if (c->type == XML_ELEMENT_NODE) {
      append_text(c, out);
    }
  }
}

std::string text_of(const xmlNode* n) {
  std::string out;
  append_text(n, out);
  return out;
}

bool has_element_child(const xmlNode* n) {
  for (const xmlNode* c = n->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      return true;
    }
  }
  return false;
}

std::string inner_xml(const xmlNode* n) {
  // Dumping the children one by one leaves out the tag of n itself, and format 0 adds no
  // indentation. The buffer owns the content, so it is copied before the buffer is freed.
  std::unique_ptr<xmlBuffer, BufferCloser> buf(xmlBufferCreate());
  for (xmlNode* c = n->children; c; c = c->next) {
    xmlNodeDump(buf.get(), n->doc, c, 0, 0);
  }
  return std::string(sv(xmlBufferContent(buf.get())));
}

// Markup written unescaped inside an RSS element is kept as markup, not flattened.
std::string body_of(const xmlNode* n) {
  // A description holding a real <p>Hi</p> element and one holding the same markup in CDATA both
  // come out as "<p>Hi</p>": the first is serialised, the second read as text.
  return has_element_child(n) ? inner_xml(n) : text_of(n);
}

// Visits direct children only. The key is a temporary that ends with the callback, so a callback
// that needs it longer must copy it.
template <typename F>
void for_each_child(const xmlNode* n, F&& f) {
  for (const xmlNode* c = n->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      f(c, key(c));
    }
  }
}

std::string trimmed(std::string_view s) {
  return std::string(trim_ascii_ws(s));
}

// A blank attribute counts as absent, so rel="" gets the same default as no rel at all. A value
// that is not blank is returned untrimmed.
std::optional<std::string> opt_attr(const xmlNode* n, const char* name) {
  auto v = attr(n, name);
  if (v && trim_ascii_ws(*v).empty()) {
    return std::nullopt;
  }
  return v;
}

FeedLink atom_link(const xmlNode* n) {
  FeedLink link;
  link.href = trimmed(attr(n, "href").value_or(""));
  link.rel = opt_attr(n, "rel").value_or("alternate");
  link.media_type = opt_attr(n, "type");
  link.href_lang = opt_attr(n, "hreflang");
  link.title = opt_attr(n, "title");
  if (auto len = attr(n, "length")) {
    uint64_t v = 0;
    std::string_view t = trim_ascii_ws(*len);
    // The number must fill the whole trimmed text: "123" sets the length, while "12kb" stops
    // before the end and is dropped. Empty, negative and overflowing values also leave the length
    // unset.
    if (auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        ec == std::errc() && p == t.data() + t.size()) {
      link.length = v;
    }
  }
  return link;
}

// Maps Atom's short type names to media types and passes other values on in lower case. A type
// written out as "application/xhtml+xml" is therefore treated by atom_body exactly like "xhtml".
std::string atom_type(const xmlNode* n, std::string_view fallback) {
  std::string t = text::ascii_lower(trim_ascii_ws(attr(n, "type").value_or("")));
  if (t.empty()) {
    return std::string(fallback);
  }
  if (t == "text") {
    return "text/plain";
  }
  if (t == "html") {
    return "text/html";
  }
  if (t == "xhtml") {
    return "application/xhtml+xml";
  }
  return t;
}

// Atom text constructs; xhtml content is the markup inside its wrapper div.
std::string atom_body(const xmlNode* n, std::string_view type) {
  if (type == "application/xhtml+xml") {
    for (const xmlNode* c = n->children; c; c = c->next) {
      // Compares the local name only, so a prefixed div is found too. Without a div, all the
      // children are serialised instead.
      if (c->type == XML_ELEMENT_NODE && sv(c->name) == "div") {
        return inner_xml(c);
      }
    }
    return inner_xml(n);
  }
  return text_of(n);
}

FeedText atom_text(const xmlNode* n) {
  FeedText t;
  // The type has to be settled first, because atom_body decides by it between serialised markup
  // and flattened text.
  t.content_type = atom_type(n, "text/plain");
  t.content = atom_body(n, t.content_type);
  return t;
}

// Lets feeds with and without the Atom namespace share one set of names: "atom:title" and "title"
// both give "title". Names such as "dc:title" keep their prefix and match no branch in the Atom
// readers.
std::string atom_local(std::string_view k) {
  return std::string(k.starts_with("atom:") ? k.substr(5) : k);
}

FeedPerson atom_person(const xmlNode* n) {
  FeedPerson p;
  for_each_child(n, [&](const xmlNode* c, const std::string& k) {
    std::string l = atom_local(k);
    if (l == "name") {
      p.name = trimmed(text_of(c));
    } else if (l == "uri" || l == "url") {
      p.uri = trimmed(text_of(c));
    } else if (l == "email") {
      p.email = trimmed(text_of(c));
    }
  });
  return p;
}

FeedEntry atom_entry(const xmlNode* n) {
  FeedEntry e;
  // Links and authors accumulate; for the other elements a later one replaces an earlier one.
  for_each_child(n, [&](const xmlNode* c, const std::string& k) {
    std::string l = atom_local(k);
    if (l == "id") {
      e.id = trimmed(text_of(c));
    } else if (l == "title") {
      e.title = atom_text(c);
    } else if (l == "link") {
      e.links.push_back(atom_link(c));
    } else if (l == "summary") {
      e.summary = atom_text(c);
    } else if (l == "content") {
      FeedContent content;
      content.content_type = atom_type(c, "text/plain");
      content.src = opt_attr(c, "src");
      // Content with a src lives elsewhere, so the body is left unset and any inline text is
      // ignored.
      if (!content.src) {
        content.body = atom_body(c, content.content_type);
      }
      e.content = std::move(content);
    } else if (l == "author") {
      e.authors.push_back(atom_person(c));
    } else if (l == "published" || l == "issued") {
      e.published = parse_feed_date(text_of(c), true);
    } else if (l == "updated" || l == "modified") {
      e.updated = parse_feed_date(text_of(c), true);
    }
  });
  return e;
}

ParsedFeed atom_feed(const xmlNode* root) {
  ParsedFeed feed;
  feed.format = FeedFormat::atom;
  for_each_child(root, [&](const xmlNode* c, const std::string& k) {
    std::string l = atom_local(k);
    if (l == "title") {
      feed.title = atom_text(c);
    } else if (l == "entry") {
      feed.entries.push_back(atom_entry(c));
    }
  });
  return feed;
}

FeedEntry rss_item(const xmlNode* n) {
  FeedEntry e;
  bool has_link = false;
  std::optional<std::string> permalink;
  for_each_child(n, [&](const xmlNode* c, const std::string& k) {
    if (k == "title") {
      e.title = FeedText{"text/plain", text_of(c)};
    } else if (k == "link") {
      std::string href = trimmed(text_of(c));
      if (!href.empty()) {
        e.links.push_back(FeedLink{.href = href});
        has_link = true;
      }
    } else if (k == "atom:link") {
      e.links.push_back(atom_link(c));
      has_link = true;
    } else if (k == "guid") {
      e.id = trimmed(text_of(c));
      // A guid without the attribute counts as a permalink, but only an http or https value can
      // become a link. Any other guid serves as the id alone.
      std::string is_permalink = text::ascii_lower(trim_ascii_ws(attr(c, "isPermaLink").value_or("true")));
      if (is_permalink != "false" && (e.id.starts_with("http://") || e.id.starts_with("https://"))) {
        permalink = e.id;
      }
    } else if (k == "description") {
      e.summary = FeedText{"text/html", body_of(c)};
    } else if (k == "content:encoded") {
      e.content = FeedContent{.body = body_of(c), .content_type = "text/html"};
    } else if (k == "author" || k == "dc:creator") {
      std::string name = trimmed(text_of(c));
      if (!name.empty()) {
        e.authors.push_back(FeedPerson{.name = name});
      }
    } else if (k == "pubDate") {
      e.published = parse_feed_date(text_of(c), false);
    } else if (k == "dc:date" || k == "atom:published") {
      // pubDate assigns outright while these names only fill a gap, so a pubDate that parses wins
      // in either order.
      if (!e.published) {
        e.published = parse_feed_date(text_of(c), true);
      }
    } else if (k == "atom:updated" || k == "dc:modified") {
      e.updated = parse_feed_date(text_of(c), true);
    }
  });
  // Items without a usable guid, as is normal in RSS 1.0, take their rdf:about value as the id.
  if (e.id.empty()) {
    e.id = trimmed(rdf_about(n).value_or(""));
  }
  // A permalink guid is the item's address when the item names no link of its own.
  if (!has_link && permalink) {
    e.links.push_back(FeedLink{.href = *permalink});
  }
  return e;
}

// Adds to the feed instead of replacing it, since an RDF root may call this for several channels;
// the first title stays. Only direct children count, so the title inside a channel's image is not
// mistaken for the channel's own.
void rss_channel(const xmlNode* channel, ParsedFeed& feed) {
  for_each_child(channel, [&](const xmlNode* c, const std::string& k) {
    if (k == "title" && !feed.title) {
      feed.title = FeedText{"text/plain", text_of(c)};
    } else if (k == "item") {
      feed.entries.push_back(rss_item(c));
    }
  });
}

// Generators of RSS 0.91, 0.92 and 2.0 sometimes put the document in a namespace of its own
// (<rss xmlns="http://backend.userland.com/rss">): an rss root element in a namespace this parser
// does not know marks that namespace as RSS's, and its elements are read as plain RSS elements.
void read_own_namespace_as_rss(xmlNode* root) {
  if (!root->ns || !root->ns->href || sv(root->name) != "rss" || !key(root).starts_with('{')) {
    return;
  }
  const std::string href(sv(root->ns->href));
  // Pre-order walk without recursion: down to the first child, else on to the next sibling, else
  // up until an ancestor has one. From the text inside a title it climbs to the title and moves on
  // to the item beside it.
  for (xmlNode* n = root; n != nullptr;) {
    if (n->type == XML_ELEMENT_NODE && n->ns && sv(n->ns->href) == href) {
      // This only unlinks the node. The namespace record belongs to the element that declares it
      // and is freed with the document.
      n->ns = nullptr;
    }
    // Only elements are entered. The child pointer of an entity reference leads to the declaration
    // in the DTD, and climbing from there would never come back to root.
    if (n->children != nullptr && n->type == XML_ELEMENT_NODE) {
      n = n->children;
      continue;
    }
    while (n != root && n->next == nullptr) {
      n = n->parent;
    }
    n = n == root ? nullptr : n->next;
  }
}

Result<ParsedFeed> feed_from_root(const xmlNode* root) {
  std::string k = key(root);
  ParsedFeed feed;
  if (k == "rss") {
    std::string version = trimmed(attr(root, "version").value_or(""));
    // "0.91" and "0.92" give rss0; any other version, or none, gives rss2.
    feed.format = version.starts_with("0.9") ? FeedFormat::rss0 : FeedFormat::rss2;
    bool found = false;
    for_each_child(root, [&](const xmlNode* c, const std::string& ck) {
      if (ck == "channel" && !found) {
        found = true;
        rss_channel(c, feed);
      }
    });
    // A missing channel is an error, but a channel without items is a valid, empty feed.
    if (!found) {
      return Error("RSS document without a channel", ErrorKind::parse);
    }
    return feed;
  }
  if (k == "rdf:RDF") {
    bool rss090 = false;
    for_each_child(root, [&](const xmlNode* c, const std::string& ck) {
      if (ck == "channel") {
        // key drops both RSS namespaces, so the 0.90 form can only be told apart by the href
        // itself. With several channels the last one decides.
        rss090 = c->ns && sv(c->ns->href) == "http://my.netscape.com/rdf/simple/0.9/";
        rss_channel(c, feed);
      } else if (ck == "item") {
        feed.entries.push_back(rss_item(c));
      }
    });
    feed.format = rss090 ? FeedFormat::rss0 : FeedFormat::rss1;
    return feed;
  }
  if (k == "atom:feed" || k == "feed") {
    return atom_feed(root);
  }
  // Uses the bare local name, because an XHTML page has a namespace that key would put in front in
  // braces.
  if (text::iequals_ascii(sv(root->name), "html")) {
    return Error("the document is an HTML page, not a feed", ErrorKind::parse);
  }
  return Error(fmt::format("unknown feed root element <{}>", sv(root->name)), ErrorKind::parse);
}

}  // namespace

Result<ParsedFeed> parse_xml_feed(const std::string& utf8) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  // libxml2 takes the length as an int, so a larger size would not survive the cast below.
  if (utf8.size() > static_cast<size_t>(INT_MAX)) {
    return Error("feed document too large", ErrorKind::parse);
  }
  std::unique_ptr<xmlParserCtxt, CtxtCloser> ctxt(xmlNewParserCtxt());
  if (!ctxt) {
    return Error("XML parser could not be created", ErrorKind::parse);
  }
  // No network, no DTD loading, no entity substitution; errors are collected, not printed.
  const int options =
      XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
  // The text is already UTF-8, so an encoding named in its XML declaration must be ignored or the
  // bytes would be decoded wrongly. Recovery mode can return a tree for malformed input, which is
  // why the root element, not the error state, decides success.
  std::unique_ptr<xmlDoc, DocCloser> doc(
      xmlCtxtReadMemory(ctxt.get(), utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", options));
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root) {
    const xmlError* err = xmlCtxtGetLastError(ctxt.get());
    // The message belongs to the parser context, so it is copied here while the context is alive.
    std::string why = err && err->message ? trimmed(err->message) : "no root element";
    return Error(fmt::format("invalid XML: {}", why), ErrorKind::parse);
  }
  // Must come before feed_from_root, which would see a braced root name and reject the document.
  read_own_namespace_as_rss(root);
  return feed_from_root(root);
}

}  // namespace vt::net::detail
