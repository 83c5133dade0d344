#pragma once

#include "engine/net/feed.hpp"
#include "engine/store/sources.hpp"
#include "shared/db.hpp"
#include "shared/result.hpp"
#include "shared/time.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vt::feeds {

// The article address of a feed entry: the href of the first "alternate" link (an empty one
// ends the search there), else the first link's href, else an id that starts with "http://" or
// "https://". None when the entry has no usable address. The fetch and the store both use it.
std::optional<std::string> entry_link(const net::FeedEntry& entry);

// Stores one feed entry as an item with the fetched article text and extracts its indicators.
// A new URL is inserted with its indicators in one transaction; a known URL keeps the earlier
// publication time and has its text replaced only while the stored one is under 400
// characters. An entry without an address stores nothing. Fails with the database's error.
Result<void> store_feed_item(db::Database& db, std::string_view source_name, std::string_view feed_url,
                             const net::FeedEntry& entry, const store::SourceMetaIndex& sources,
                             Timestamp ingest_time, std::string_view content);

// The host key a feed's source record is looked up by: the feed URL's host (else the entry
// address's host), ASCII-lower-cased, one leading "www." removed; empty when neither has one.
std::string site_key(std::string_view feed_url, std::string_view item_url);

// The source record of a site key: the key itself, else (for keys with two dots or more) its
// last two labels. Nullptr when neither is in the index.
const store::SourceMeta* find_source_meta(const store::SourceMetaIndex& sources, const std::string& key);

}  // namespace vt::feeds
