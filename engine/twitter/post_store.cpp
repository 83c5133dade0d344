/*
 * Turns posts into rows of `items`, together with the indicators found in their text. store_posts
 * walks a batch and hands each post to store_post, which looks for the address first and then
 * inserts in a transaction of its own, so a post that fails does not undo the ones before it. The
 * three outcomes of store_post, stored, already there and error, feed the three counters of the
 * tally.
 */
#include "engine/twitter/post_store.hpp"

#include "engine/ioc/extract.hpp"
#include "engine/store/items.hpp"
#include "engine/twitter/x_api.hpp"
#include "shared/console.hpp"

namespace vt::twitter {
namespace {

constexpr const char* k_insert_sql =
    "INSERT INTO items(source, source_url, item_url, title, author, published_at, first_seen_at, is_junk, "
    "country, confidence) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, '', 'Medium')";

}  // namespace

std::string post_item_url(std::string_view id) {
  std::string url(k_x_site_root);
  url += "/i/web/status/";
  url += id;
  return url;
}

std::string post_title(std::string_view text) {
  size_t eol = text.find('\n');
  if (eol == std::string_view::npos) {
    return std::string(text);
  }
  std::string_view line = text.substr(0, eol);
  // For "Alert\r\nmore" the line break is at 6, the line is "Alert\r", and dropping the carriage
  // return leaves "Alert".
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  return std::string(line);
}

Result<bool> store_post(db::Database& db, std::string_view source, const XPost& post,
                        std::string_view first_seen) {
  const std::string url = post_item_url(post.id);
  // A failed lookup is not a reason to skip: the insert below tells a stored post apart.
  if (store::find_item_id_by_url(db, url)) {
    return false;
  }
  auto tx = TRY(db::Transaction::begin(db, db::Transaction::Mode::deferred));
  auto insert = TRY(db.cached(k_insert_sql));
  insert.bind(1, source)
      .bind(2, k_x_site_root)
      .bind(3, url)
      .bind(4, post_title(post.text))
      .bind(5, post.author_id.value_or(""))
      .bind(6, post.created_at.value_or(""))
      .bind(7, first_seen);
  if (auto r = insert.run(); !r) {
    // The failed transaction is closed first, so that the lookup below runs outside it.
    tx.rollback();
    // Another task may have stored the post since the lookup; any other refusal is a failure.
    if (db::is_constraint_error(r.error()) && store::find_item_id_by_url(db, url)) {
      return false;
    }
    return std::move(r).error();
  }
  // Taken before the indicators are stored, since a further insert on this connection could change
  // the last row id.
  const int64_t item_id = db.last_insert_rowid();
  // The item stands without indicators rather than not at all.
  (void)ioc::extract_and_store_iocs(db, item_id, post.text, first_seen);
  TRY(tx.commit());
  return true;
}

StoreTally store_posts(db::Database& db, std::string_view label, const std::vector<XPost>& posts,
                       const std::function<std::string()>& first_seen) {
  StoreTally tally;
  for (const XPost& post : posts) {
    auto stored = store_post(db, label, post, first_seen());
    // The outer test is on the Result and the inner one on its bool: a post that was already there
    // is a success holding false, not a failure.
    if (!stored) {
      ++tally.failed;
      err("[!] Twitter {}: post {} not stored: {}", label, post.id, stored.error().message());
    } else if (*stored) {
      ++tally.stored;
    } else {
      ++tally.present;
    }
  }
  return tally;
}

}  // namespace vt::twitter
