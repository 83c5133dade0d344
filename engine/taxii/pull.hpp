#pragma once

// `taxii-ingest`: one collection of a TAXII server pulled into the table stix_objects.

#include "shared/result.hpp"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vt::taxii {

// The five texts of the command, used as typed.
struct TaxiiPullOptions {
  std::string server;      // also the address of the discovery request
  std::string api_root;    // joined onto server
  std::string collection;  // title wanted; else the first collection is pulled
  std::string db_path;
  std::string api_key;  // empty: no Authorization header
};

// The client of the pull and the bounds that keep a server from holding it up or filling memory.
struct TaxiiClientSettings {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};  // each request, connect to last byte
  size_t max_body_bytes = 32 * 1024 * 1024;                             // one answer
  size_t max_pulled_bytes = 256 * 1024 * 1024;                          // all pages of the objects together
  size_t max_pages = 10000;
  std::vector<std::string> loopback_hosts;  // test only, see HttpClientConfig
};

// "VorNE-TI/0.9 (+{contact address})".
std::string taxii_user_agent();

// `base` and `tail` with exactly one "/" where they meet.
std::string join_taxii_url(std::string_view base, std::string_view tail);

// Discovery (must answer JSON), collections, the chosen collection's objects page after page
// while "more" is true; prints "[taxii] connected to {server}", "[taxii] using collection:
// {id}", "[taxii] pulled {n} objects" and, once every object is stored in one transaction,
// "[taxii] stored into {db_path}". The first failure ends the pull with nothing stored.
Result<void> pull_taxii_collection(const TaxiiPullOptions& options, const TaxiiClientSettings& settings);

}  // namespace vt::taxii
