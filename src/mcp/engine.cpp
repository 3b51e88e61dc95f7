#include "mcp/engine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <thread>

#include "base/format.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "platform/memory.h"

namespace zorel::mcp {

Json Prop(std::string_view type, std::string_view description) {
  Json p = Json::object();
  p["type"] = std::string(type);
  if (!description.empty()) p["description"] = std::string(description);
  return p;
}

int LevelRank(std::string_view level) {
  if (level == "info") return 1;
  if (level == "warning") return 2;
  if (level == "error") return 3;
  return 0;
}

const std::vector<std::string>& ProtocolVersions() {
  static const std::vector<std::string> v = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
  return v;
}

// ---- Session ----

std::optional<Json> Session::Get(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = vals_.find(key);
  if (it == vals_.end()) return std::nullopt;
  return it->second;
}

void Session::Set(const std::string& key, Json value) {
  std::lock_guard lock(mu_);
  vals_[key] = std::move(value);
}

bool Session::Flag(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = vals_.find(key);
  return it != vals_.end() && it->second.is_boolean() && it->second.get<bool>();
}

std::string Session::Name() const {
  std::lock_guard lock(mu_);
  return client_.empty() ? "agent" : client_;
}

void Session::SetClient(std::string name) {
  std::lock_guard lock(mu_);
  client_ = std::move(name);
}

std::string SessionName(const Session* s) { return s ? s->Name() : "agent"; }

// ---- Results ----

Json ErrorResult(std::string_view message) {
  Json r = Json::object();
  r["content"] = Json::array({Json{{"type", "text"}, {"text", std::string(message)}}});
  r["isError"] = true;
  return r;
}

Json Result(const ToolValue& value) {
  Json r = Json::object();
  if (const auto* text = std::get_if<std::string>(&value)) {
    r["content"] = Json::array({Json{{"type", "text"}, {"text", *text}}});
    return r;
  }
  const Json& v = std::get<Json>(value);
  // Text that is not valid UTF-8 (a log line of the core, a name from a subscription) is
  // written with replacement characters rather than failing the whole answer.
  std::string text;
  try {
    text = v.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return ErrorResult(e.what());
  }
  r["content"] = Json::array({Json{{"type", "text"}, {"text", text}}});
  if (!text.empty() && text[0] == '{') r["structuredContent"] = v;
  return r;
}

// ---- Raw JSON scanning ----

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) i++;
  return i;
}

// The end of the string token starting at s[i] == '"' (one past its closing quote).
std::optional<size_t> StringEnd(std::string_view s, size_t i) {
  for (i++; i < s.size(); i++) {
    if (s[i] == '\\') {
      i++;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return std::nullopt;
}

// The end of the JSON value starting at s[i] (the text is known to be valid JSON).
std::optional<size_t> ValueEnd(std::string_view s, size_t i) {
  if (i >= s.size()) return std::nullopt;
  if (s[i] == '"') return StringEnd(s, i);
  if (s[i] == '{' || s[i] == '[') {
    int depth = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == '"') {
        auto e = StringEnd(s, i);
        if (!e) return std::nullopt;
        i = *e;
        continue;
      }
      if (c == '{' || c == '[') depth++;
      if (c == '}' || c == ']') {
        depth--;
        if (depth == 0) return i + 1;
      }
      i++;
    }
    return std::nullopt;
  }
  while (i < s.size() && !IsSpace(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') i++;
  return i;
}

// The raw text without the blanks outside strings.
std::string Compact(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] == '"') {
      size_t e = StringEnd(raw, i).value_or(raw.size());
      out.append(raw.substr(i, e - i));
      i = e;
    } else {
      if (!IsSpace(raw[i])) out.push_back(raw[i]);
      i++;
    }
  }
  return out;
}

}  // namespace

const char* KindName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    case Json::value_t::binary: return "binary";
    case Json::value_t::discarded: return "value";
    default: return "number";
  }
}

zorel::Result<std::vector<std::pair<std::string, std::string>>> RawMembers(std::string_view text) {
  auto parsed = ParseJson(text);
  if (!parsed) return Fail(parsed.error());
  if (!parsed->is_object()) return Fail(Sprintf("cannot decode %s as an object", KindName(*parsed)));
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = SkipSpace(text, 0);
  i++;  // '{'
  for (;;) {
    i = SkipSpace(text, i);
    if (i >= text.size()) return Fail("unexpected end of JSON input");
    if (text[i] == '}') break;
    if (text[i] == ',') {
      i++;
      continue;
    }
    auto ke = StringEnd(text, i);
    if (!ke) return Fail("unexpected end of JSON input");
    auto key = ParseJson(text.substr(i, *ke - i));
    if (!key || !key->is_string()) return Fail("bad member name");
    i = SkipSpace(text, *ke);
    if (i >= text.size() || text[i] != ':') return Fail("bad member");
    i = SkipSpace(text, i + 1);
    auto ve = ValueEnd(text, i);
    if (!ve) return Fail("unexpected end of JSON input");
    out.emplace_back(key->get<std::string>(), std::string(text.substr(i, *ve - i)));
    i = *ve;
  }
  return out;
}

// ---- Encoding ----

std::string encodeResult(std::string_view id, const Json& result) {
  std::string body;
  try {
    body = result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return encodeError(id, kInternalError, e.what());
  }
  std::string out = R"({"jsonrpc":"2.0","id":)";
  out += id.empty() ? "null" : std::string(id);
  out += R"(,"result":)";
  out += body;
  out += "}";
  return out;
}

std::string encodeError(std::string_view id, int code, std::string_view message) {
  Json err = Json::object();
  err["code"] = code;
  err["message"] = std::string(message);
  std::string out = R"({"jsonrpc":"2.0","id":)";
  out += id.empty() ? "null" : std::string(id);
  out += R"(,"error":)";
  out += DumpJson(err, -1);
  out += "}";
  return out;
}

// ---- Reading lines ----

zorel::Result<std::optional<std::string>> LineReader::Next() {
  std::string line;
  bool any = false;
  auto finish = [&](bool& skip) -> zorel::Result<std::optional<std::string>> {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxMessage) return Fail(Sprintf("mcp: a message over %d bytes", kMaxMessage));
    skip = line.empty();
    return std::optional<std::string>(std::move(line));
  };
  for (;;) {
    if (pos_ == end_) {
      if (eof_) {
        if (!any) return std::optional<std::string>();
        bool skip = false;
        auto r = finish(skip);
        if (!r || !skip) return r;
        return std::optional<std::string>();
      }
      auto n = in_.Read(buf_.data(), buf_.size());
      if (!n) return Fail(n.error());
      pos_ = 0;
      end_ = *n;
      if (*n == 0) eof_ = true;
      continue;
    }
    const char* start = buf_.data() + pos_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
    if (nl) {
      line.append(start, nl - start);
      pos_ += (nl - start) + 1;
      bool skip = false;
      auto r = finish(skip);
      if (!r) return r;
      if (skip) {
        line.clear();
        any = false;
        continue;
      }
      return r;
    }
    line.append(start, end_ - pos_);
    any = true;
    pos_ = end_;
    // One byte over the limit may still be the CR of a CR LF.
    if (line.size() > kMaxMessage + 1) return Fail(Sprintf("mcp: a message over %d bytes", kMaxMessage));
  }
}

// ---- Running tools ----

zorel::Result<ToolValue> run(const Context& ctx, Session& sess, const Json& args, const Tool& tool) {
  if (!tool.Run) return Fail(Errorf("internal error: %v", "the tool has no run"));
  try {
    return tool.Run(ctx, sess, args);
  } catch (const std::exception& e) {
    return Fail(Errorf("internal error: %v", e.what()));
  } catch (...) {
    return Fail(Errorf("internal error: %v", "unknown exception"));
  }
}

const Tool* Server::find(std::string_view name) const {
  for (const auto& t : Tools)
    if (t.Name == name) return &t;
  return nullptr;
}

namespace {

// The member of a decoded object whose name matches without regard to case (the last one
// written wins, as with our other decoders).
const Json* Member(const Json& obj, std::string_view name) {
  if (!obj.is_object()) return nullptr;
  const Json* found = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (EqualFoldAscii(it.key(), name)) found = &*it;
  return found;
}

std::string TextMember(const Json& obj, std::string_view name, bool& ok) {
  const Json* v = Member(obj, name);
  if (!v || v->is_null()) return {};
  if (!v->is_string()) {
    ok = false;
    return {};
  }
  return v->get<std::string>();
}

Json InitializeResult(const Server& srv, Session& sess, const Json& params) {
  bool ok = params.is_object() || params.is_null();
  std::string version = ok ? TextMember(params, "protocolVersion", ok) : "";
  std::string name, title, clientVersion;
  if (ok) {
    if (const Json* info = Member(params, "clientInfo"); info && !info->is_null()) {
      if (!info->is_object()) {
        ok = false;
      } else {
        name = TextMember(*info, "name", ok);
        title = TextMember(*info, "title", ok);
        clientVersion = TextMember(*info, "version", ok);
      }
    }
  }
  if (!ok) version.clear(), name.clear(), title.clear(), clientVersion.clear();
  std::string client = !title.empty() ? title : name;
  if (!client.empty() && !clientVersion.empty()) client += " " + clientVersion;
  if (!client.empty()) sess.SetClient(client);
  if (srv.OnInit) srv.OnInit(sess, params);

  const auto& known = ProtocolVersions();
  if (std::find(known.begin(), known.end(), version) == known.end()) version = std::string(kLatestProtocol);
  Json r = Json::object();
  r["protocolVersion"] = version;
  r["capabilities"] = Json{{"tools", Json{{"listChanged", false}}}};
  Json info = Json::object();
  info["name"] = srv.Name;
  if (!srv.Title.empty()) info["title"] = srv.Title;
  info["version"] = srv.Version;
  r["serverInfo"] = info;
  if (!srv.Instructions.empty()) r["instructions"] = srv.Instructions;
  return r;
}

Json ToolsList(const Server& srv) {
  Json tools = Json::array();
  for (const auto& t : srv.Tools) {
    Json e = Json::object();
    e["name"] = t.Name;
    if (!t.Title.empty()) e["title"] = t.Title;
    e["description"] = t.Description;
    e["inputSchema"] = t.Input ? *t.Input : Json{{"type", "object"}, {"properties", Json::object()}};
    Json a = Json::object();
    if (!t.Title.empty()) a["title"] = t.Title;
    a["readOnlyHint"] = t.ReadOnly;
    a["destructiveHint"] = t.Destructive;
    a["openWorldHint"] = false;
    e["annotations"] = a;
    tools.push_back(std::move(e));
  }
  return Json{{"tools", tools}};
}

}  // namespace

std::variant<Json, Server::RpcError> Server::handle(const Context& ctx, Session& sess, const std::string& method,
                                                    const Json& params) const {
  if (method == "ping") return Json::object();
  if (method == "initialize") return InitializeResult(*this, sess, params);
  if (method == "tools/list") return ToolsList(*this);
  if (method == "tools/call") {
    if (!params.is_object() && !params.is_null())
      return RpcError{kInvalidParams, Sprintf("cannot decode %s as the params of tools/call", KindName(params))};
    bool ok = true;
    std::string name = TextMember(params, "name", ok);
    if (!ok) return RpcError{kInvalidParams, "name: want a string"};
    const Tool* tool = find(name);
    if (!tool) return RpcError{kInvalidParams, "unknown tool: " + name};
    Json args = Json::object();
    if (const Json* a = Member(params, "arguments"); a && !a->is_null()) args = *a;
    // A caller that names its language ("language": "en") is answered in it: the tool's
    // errors, titles and the names it makes. Anything but one of the four codes leaves the
    // instance's own language.
    bool isText = true;
    std::string language = TextMember(params, "language", isText);
    i18n::Scope speak(isText ? language : "");
    auto value = run(ctx, sess, args, *tool);
    if (!value) return ErrorResult(value.error().message());
    return Result(*value);
  }
  return RpcError{kMethodNotFound, "method not found: " + method};
}

// ---- Connections ----

namespace {

struct Request {
  std::string id;  // raw, compact
  std::string method;
  Json params;
};

struct Immediate {
  std::string line;
};

struct Cancel {
  std::string requestId;  // raw, compact
};

struct Nothing {};

using Message = std::variant<Request, Immediate, Cancel, Nothing>;

Message Classify(std::string_view line) {
  auto members = RawMembers(line);
  if (!members) return Immediate{encodeError("null", kParseError, "parse error")};
  std::string jsonrpc, method, id, paramsRaw;
  bool hasId = false, ok = true;
  for (const auto& [key, raw] : *members) {
    auto text = [&](std::string& out) {
      auto v = ParseJson(raw);
      if (!v || !(v->is_string() || v->is_null())) {
        ok = false;
        return;
      }
      out = v->is_string() ? v->get<std::string>() : "";
    };
    if (EqualFoldAscii(key, "jsonrpc")) {
      text(jsonrpc);
    } else if (EqualFoldAscii(key, "method")) {
      text(method);
    } else if (EqualFoldAscii(key, "id")) {
      hasId = true;
      id = Compact(raw);
    } else if (EqualFoldAscii(key, "params")) {
      paramsRaw = raw;
    }
  }
  if (!ok) return Immediate{encodeError("null", kParseError, "parse error")};
  if (jsonrpc != "2.0" || method.empty()) {
    if (hasId) return Immediate{encodeError(id, kInvalidRequest, "invalid request")};
    return Nothing{};
  }
  Json params;
  if (!paramsRaw.empty()) params = ParseJson(paramsRaw).value_or(Json());
  if (hasId && id != "null") return Request{id, method, std::move(params)};
  if (method == "notifications/cancelled" && !paramsRaw.empty()) {
    auto pm = RawMembers(paramsRaw);
    if (!pm) return Nothing{};
    std::string rid;
    for (const auto& [key, raw] : *pm)
      if (EqualFoldAscii(key, "requestId")) rid = Compact(raw);
    if (!rid.empty()) return Cancel{rid};
  }
  return Nothing{};
}

std::atomic<int> requestsRunning{0};

struct Conn {
  Conn(const Server& s, Stream& st) : keep(s.weak_from_this().lock()), srv(s), stream(st) {}
  // The server of a request left behind by Serve must not be freed under its tool: every
  // request task holds the connection, and the connection the server.
  std::shared_ptr<const Server> keep;
  const Server& srv;
  Stream& stream;
  Session sess;

  std::mutex mu;  // guards cancels
  struct Running {
    uint64_t seq;
    Context ctx;
  };
  // The requests running, by id, oldest first: a peer may use an id again while the first
  // request of that id still runs, and each request removes only its own entry when it ends.
  std::map<std::string, std::vector<Running>> cancels;
  uint64_t nextSeq = 0;

  std::mutex writeMu;
  bool abandoned = false;  // Serve has returned: the stream is no longer ours to touch

  // Answers go out through one writer task, so that a finished request never waits for a
  // peer that is slow to read; what waits is bounded by kMaxQueued (the reading stops).
  std::mutex wgMu;
  std::condition_variable wgCv;
  int running = 0;
  std::deque<std::string> out;
  size_t queued = 0;     // bytes in `out` and being written
  bool stopWriter = false;
  bool direct = false;   // no writer task could be started: write in the caller

  void Send(const std::string& data) {
    std::lock_guard lock(writeMu);
    if (abandoned) return;
    (void)stream.Write(data);
  }

  void Write(const std::string& line) {
    {
      std::lock_guard lock(wgMu);
      if (!direct) {
        queued += line.size() + 1;
        out.push_back(line + "\n");
        wgCv.notify_all();
        return;
      }
    }
    Send(line + "\n");
  }

  void WriterLoop() {
    std::unique_lock lock(wgMu);
    for (;;) {
      wgCv.wait(lock, [&] { return stopWriter || !out.empty(); });
      if (out.empty()) return;
      std::string data = std::move(out.front());
      out.pop_front();
      lock.unlock();
      Send(data);
      lock.lock();
      queued -= data.size();
      wgCv.notify_all();
    }
  }

  // Serve is leaving with requests still running: nothing may write to the stream any more.
  void Abandon() {
    stream.Abort();  // a Write blocked on the peer returns now
    std::lock_guard lock(writeMu);
    abandoned = true;
  }

  void Begin() {
    std::lock_guard lock(wgMu);
    running++;
    requestsRunning++;
  }
  void End() {
    std::lock_guard lock(wgMu);
    requestsRunning--;
    running--;
    wgCv.notify_all();
  }
  // Waits until fewer than `limit` requests run and the answers waiting to go out are
  // within kMaxQueued, or the context ends.
  void WaitRoom(int limit, const Context& ctx) {
    std::unique_lock lock(wgMu);
    while ((running >= limit || queued > kMaxQueued) && !ctx.Done()) wgCv.wait_for(lock, std::chrono::milliseconds(50));
  }
  // True when no request runs and every answer is out (waits up to d).
  bool WaitIdle(Duration d) {
    std::unique_lock lock(wgMu);
    return wgCv.wait_for(lock, d, [&] { return running == 0 && queued == 0; });
  }
};

// Runs one request and writes its answer unless it was cancelled.
void RunRequest(const std::shared_ptr<Conn>& c, const Request& req, const Context& rctx, uint64_t seq) {
  size_t sent = 0;
  {
    auto res = c->srv.handle(rctx, c->sess, req.method, req.params);
    bool cancelled = false;
    if (auto err = rctx.Err(); !err && err.error().Is(Error::kKindCanceled)) cancelled = true;
    {
      std::lock_guard lock(c->mu);
      if (auto it = c->cancels.find(req.id); it != c->cancels.end()) {
        std::erase_if(it->second, [seq](const Conn::Running& r) { return r.seq == seq; });
        if (it->second.empty()) c->cancels.erase(it);
      }
    }
    if (cancelled) return;
    std::string line;
    if (auto* result = std::get_if<Json>(&res)) {
      line = encodeResult(req.id, *result);
    } else {
      const auto& e = std::get<Server::RpcError>(res);
      line = encodeError(req.id, e.code, e.message);
    }
    sent = line.size();
    c->Write(line);
  }
  // An answer of megabytes (every node of tens of thousands) was built and dropped: hand that
  // memory back now rather than at the next periodic check.
  if (sent >= kLargeAnswer) platform::trimProcessMemory();
}

}  // namespace

Incoming classify(std::string_view text) {
  Incoming in;
  Message m = Classify(text);
  if (auto* r = std::get_if<Request>(&m)) {
    in.kind = Incoming::Kind::kRequest;
    in.id = r->id;
    in.method = r->method;
    in.params = std::move(r->params);
  } else if (auto* imm = std::get_if<Immediate>(&m)) {
    in.kind = Incoming::Kind::kImmediate;
    in.line = std::move(imm->line);
  } else if (auto* c = std::get_if<Cancel>(&m)) {
    in.kind = Incoming::Kind::kCancel;
    in.id = c->requestId;
  }
  return in;
}

std::pair<std::string, bool> answer(const Server& srv, const Context& ctx, Session& sess, const Incoming& req) {
  auto res = srv.handle(ctx, sess, req.method, req.params);
  if (auto* result = std::get_if<Json>(&res)) return {encodeResult(req.id, *result), false};
  const auto& e = std::get<Server::RpcError>(res);
  return {encodeError(req.id, e.code, e.message), true};
}

int RequestsRunning() { return requestsRunning.load(); }

Status Server::Serve(const Context& ctx, Stream& stream) const {
  Context cctx = Context::WithCancel(ctx);
  auto c = std::make_shared<Conn>(*this, stream);
  cctx.OnCancel([&stream] { stream.CloseRead(); });
  std::thread writer;
  try {
    writer = std::thread([c] { c->WriterLoop(); });
  } catch (const std::system_error&) {
    std::lock_guard lock(c->wgMu);
    c->direct = true;
  }
  struct JoinWriter {
    std::shared_ptr<Conn> c;
    std::thread& t;
    ~JoinWriter() {
      {
        std::lock_guard lock(c->wgMu);
        c->stopWriter = true;
        c->wgCv.notify_all();
      }
      if (t.joinable()) t.join();
    }
  } joinWriter{c, writer};

  LineReader reader(stream);
  Status readErr;
  for (;;) {
    auto line = reader.Next();
    if (!line) {
      readErr = Fail(line.error());
      break;
    }
    if (!*line) break;
    Message m = Classify(**line);
    if (auto* imm = std::get_if<Immediate>(&m)) {
      c->Write(imm->line);
    } else if (auto* cancel = std::get_if<Cancel>(&m)) {
      std::lock_guard lock(c->mu);
      // With an id used twice, the latest request still running is the one meant.
      if (auto it = c->cancels.find(cancel->requestId); it != c->cancels.end() && !it->second.empty())
        it->second.back().ctx.Cancel();
    } else if (auto* req = std::get_if<Request>(&m)) {
      // A peer that sends without reading the answers is not read further until one of its
      // requests has finished: its cost stays bounded.
      c->WaitRoom(kMaxInFlight, cctx);
      if (cctx.Done()) break;
      Context rctx = Context::WithCancel(cctx);
      uint64_t seq;
      {
        std::lock_guard lock(c->mu);
        seq = ++c->nextSeq;
        c->cancels[req->id].push_back(Conn::Running{seq, rctx});
      }
      auto r = std::make_shared<const Request>(std::move(*req));
      c->Begin();
      try {
        std::thread([c, r, rctx, seq] {
          RunRequest(c, *r, rctx, seq);
          c->End();
        }).detach();
      } catch (const std::system_error&) {
        // No thread to be had: answer in the reading task (the request is still whole).
        RunRequest(c, *r, rctx, seq);
        c->End();
      }
    }
  }

  // Reading has ended: let the running requests finish and answer, also when the peer has
  // gone entirely: what it asked for is carried out, and its answers go nowhere.
  // Once our own context ends (the server stops), the requests are cancelled and waited for
  // StopWait at most; a request that ignores its cancellation is left behind.
  std::optional<SteadyTime> giveUpAt;
  while (!c->WaitIdle(std::chrono::milliseconds(50))) {
    if (ctx.Done()) {
      cctx.Cancel();
      SteadyTime now = std::chrono::steady_clock::now();
      if (!giveUpAt) giveUpAt = now + StopWait;
      if (now >= *giveUpAt) {
        c->Abandon();
        // Answers still waiting go nowhere now.
        std::lock_guard lock(c->wgMu);
        for (const auto& d : c->out) c->queued -= d.size();
        c->out.clear();
        break;
      }
    }
  }
  bool ended = ctx.Done();
  cctx.Cancel();
  if (!readErr && !ended) return readErr;
  return Ok();
}

}  // namespace zorel::mcp
