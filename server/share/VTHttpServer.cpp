/*
 * Serves HTTP/1.x over asynchronous sockets, with caps on connections, head, body and queued work,
 * and hands the requests to one handler function. The accept loop counts each connection in and
 * gives it a session, which reads a head, checks it, reads any body, obtains an answer, writes it
 * and then either starts over or closes. The handler is first tried on the event loop; when it
 * gives no answer there, the request goes to a bounded worker pool, whose result is posted back to
 * the session's strand. bind() must succeed before run(), which blocks until stop() has been
 * called and the requests in progress are answered.
 */
#include "VTHttpServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstring>
#include <optional>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {
// Written straight to the socket at the connection cap, where no session or parser exists to build
// an answer. Content-Length 0 tells the client that nothing follows the head.
constexpr const char* kBusy = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n"
                              "Retry-After: 5\r\n\r\n";

// A fixed pool of threads taking jobs from a bounded queue.
class WorkerPool {
public:
    WorkerPool(int threads, std::size_t maxQueued) : maxQueued_(maxQueued) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { loop(); });
    }
    ~WorkerPool() {
        {
            // The flag changes under the mutex so that a worker which has just found nothing to do
            // cannot fall asleep between its test and the notify, which would leave join() waiting
            // forever.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (auto& t : threads_)
            t.join();
    }
    // False when the queue is full: the caller answers 503.
    bool post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            // Only waiting jobs count, not those already running: with 4 threads and maxQueued 8,
            // up to 12 jobs can be in hand. A maxQueued of 0 refuses every job.
            if (jobs_.size() >= maxQueued_)
                return false;
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
        return true;
    }

private:
    void loop() {
        for (;;) {
            // Declared inside the loop so that whatever a finished job holds, such as its session,
            // is let go before the thread waits again.
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                // Stopping alone does not end the thread: jobs still queued are run first, so
                // destroying the pool waits for them too.
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs with the mutex released, so a slow job blocks neither post() nor the other
            // workers.
            job();
        }
    }
    std::size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Stricter than a number parser: "+5", "5 5" and an empty value all fail. Nineteen digits are the
// most that always fit in 64 unsigned bits, since 9999999999999999999 is below
// 18446744073709551615.
bool isDigits(beast::string_view s) {
    if (s.empty() || s.size() > 19)
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}
} // namespace

struct VTHttpServer::Impl {
    VTHttpLimits limits;
    VTTrustedProxies proxies;
    Handler handler;
    RefusalLog refusals;
    // Declared before the event loop: sessions still queued in it count themselves out as it goes.
    std::mutex countsMutex;
    std::size_t open = 0;
    std::unordered_map<std::string, std::size_t> perAddress;
    net::io_context io;
    tcp::acceptor acceptor{io};
    // Declared after io, so it is destroyed first: a job still running posts its answer to io's
    // executor, which must exist until the worker threads are joined.
    std::optional<WorkerPool> workers;
    std::atomic<bool> stopping{false};
    // Requests read whole and not yet answered; stop() waits for them.
    std::atomic<int> busy{0};

    void accept();
    // Counts the connection in; false when a cap is reached.
    bool admit(const std::string& address, bool trusted);
    void release(const std::string& address, bool trusted);
    void refuse(const std::string& method, const std::string& path, int status, const std::string& peer,
                const char* reason) {
        if (refusals)
            refusals(method, path, status, peer, reason);
    }
};

namespace {
// Lives as long as some pending operation, queued job or posted answer holds a shared pointer to
// it. When the last one goes, the destructor gives back the place that admit() took.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(VTHttpServer::Impl& server, tcp::socket socket, std::string peer, std::string countedAs,
            bool trusted)
        : server_(server), stream_(std::move(socket)), peer_(std::move(peer)),
          countedAs_(std::move(countedAs)), trusted_(trusted),
          buffer_(server.limits.maxTargetBytes + server.limits.maxHeaderBytes + server.limits.maxBodyBytes +
                  4096) {}
    ~Session() { server_.release(countedAs_, trusted_); }

    void start() { readHead(); }

private:
    const VTHttpLimits& limits() const { return server_.limits; }

    void readHead() {
        if (server_.stopping)
            return close();
        // A parser serves one message only, so each request gets a new one. buffer_ is kept,
        // because it may already hold the start of the next request.
        parser_.emplace();
        // The head limit covers the request line too: the target's own cap is checked once it is read.
        parser_->header_limit(std::uint32_t(limits().maxTargetBytes + limits().maxHeaderBytes + 16));
        parser_->body_limit(limits().maxBodyBytes);
        // One deadline for the whole head, however its bytes are spread in time.
        stream_.expires_after(limits().headTimeout);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHead(ec); });
    }

    void onHead(beast::error_code ec) {
        if (ec) {
            // True when not one byte of a request has come, which tells an idle connection from a
            // head that stalled halfway.
            const bool nothing = buffer_.size() == 0 && !parser_->got_some();
            if (ec == beast::error::timeout) {
                // An idle keep-alive connection is no refusal; a head that did not arrive in time is.
                if (!nothing)
                    server_.refuse("", "", 0, peer_, "head deadline");
                return close();
            }
            // The client left between requests, or the operation was cancelled: nobody waits for
            // an answer and nothing is logged. A head cut off in the middle arrives as a different
            // error and ends in the 400 below.
            if (ec == http::error::end_of_stream || ec == net::error::eof ||
                ec == net::error::connection_reset || ec == net::error::operation_aborted)
                return close();
            if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
                return fail(431, "head too large");
            if (ec == http::error::body_limit) // an announced length over the limit
                return fail(413, "request too large");
            if (ec == http::error::bad_content_length || ec == http::error::bad_transfer_encoding)
                return fail(400, "ambiguous framing");
            return fail(400, "bad framing");
        }
        const auto& req = parser_->get();
        method_ = std::string(req.method_string().substr(0, 16));
        target_ = std::string(req.target());
        // "/a?b=1" gives "/a"; without a '?' find() returns npos and the whole target is the path.
        path_ = target_.substr(0, target_.find('?'));
        std::size_t fields = 0, lengths = 0;
        bool transferEncoding = false, lengthOk = true;
        forwardedFor_.clear();
        for (const auto& f : req) {
            ++fields;
            if (f.name() == http::field::content_length) {
                ++lengths;
                lengthOk = lengthOk && isDigits(f.value());
            } else if (f.name() == http::field::transfer_encoding) {
                transferEncoding = true;
            } else if (beast::iequals(f.name_string(), "x-forwarded-for")) {
                // Repeated fields are joined in order, so "a" and "b, c" become "a,b, c". Each
                // value is cut to 1024 bytes, and the text goes to the handler uninterpreted,
                // beside the socket's own peer address.
                if (!forwardedFor_.empty())
                    forwardedFor_ += ',';
                forwardedFor_.append(f.value().data(), std::min<std::size_t>(f.value().size(), 1024));
            }
        }
        // Any Transfer-Encoding is refused, even chunked, which the parser could read. Past this
        // point a body's length can come only from a single, all-digit Content-Length.
        if (lengths > 1 || !lengthOk || transferEncoding)
            return fail(400, "ambiguous framing");
        if (fields > limits().maxHeaderCount)
            return fail(431, "too many header fields");
        if (target_.size() > limits().maxTargetBytes)
            return fail(414, "request too large");
        if (req.version() != 11 && req.version() != 10)
            return fail(400, "bad version");
        const auto length = parser_->content_length();
        if (length && *length > limits().maxBodyBytes)
            return fail(413, "request too large");
        keepAlive_ = req.keep_alive();
        // Counted from here, before the body is read, until onWritten(), so a stop lets the body
        // arrive and the answer go out. counted_ keeps fail() from counting the same request
        // twice.
        ++server_.busy;
        counted_ = true;
        if (parser_->is_done())
            return dispatch();
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec)
                                 return self->fail(ec == http::error::body_limit ? 413 : 400, "bad body");
                             self->dispatch();
                         });
    }

    void dispatch() {
        // Answered without the handler or the pool, so the health check still works when all
        // workers are busy.
        if (path_ == limits().healthPath) {
            VTHttpResponse r;
            r.body = "ok";
            r.headers.emplace_back("Cache-Control", "no-store");
            return respond(std::move(r));
        }
        VTHttpRequest request{method_, target_, path_, peer_, forwardedFor_};
        // With false the handler runs on an event loop thread and must not block; an empty result
        // means that it wants to be called again with true on a worker. Calls for different
        // connections can overlap.
        if (auto quick = server_.handler(request, false))
            return respond(std::move(*quick));
        auto self = shared_from_this();
        // The job owns its copy of the request and keeps the session alive while queued. If post()
        // refuses it, that copy is gone, which is why the refusal below uses the session's own
        // fields.
        const bool queued = server_.workers->post([self, request = std::move(request)] {
            VTHttpResponse r =
                self->server_.handler(request, true).value_or(VTHttpResponse{500, "text/plain", {}, {}});
            // The session's state is touched only on its strand, so the worker posts the answer
            // there instead of calling respond() itself.
            net::post(self->stream_.get_executor(),
                      [self, r = std::move(r)]() mutable { self->respond(std::move(r)); });
        });
        if (!queued) {
            keepAlive_ = false;
            server_.refuse(method_, path_, 503, peer_, "workers busy");
            VTHttpResponse r;
            r.status = 503;
            r.body.clear();
            r.headers.emplace_back("Retry-After", "5");
            respond(std::move(r));
        }
    }

    // Answers with `status` and closes: the rest of the connection cannot be trusted to be framed
    // the way this server read it.
    void fail(int status, const char* reason) {
        server_.refuse(method_, path_, status, peer_, reason);
        keepAlive_ = false;
        VTHttpResponse r;
        r.status = status;
        // A head that failed its checks was not counted yet, while a bad body was. Counting here
        // gives onWritten() exactly one to take off in both cases.
        if (!counted_) {
            ++server_.busy;
            counted_ = true;
        }
        respond(std::move(r));
    }

    void respond(VTHttpResponse r) {
        ++served_;
        // The last permitted answer already announces the close: with a limit of 100, the 100th
        // answer carries it. The same holds for answers written while the server stops.
        if (served_ >= limits().maxRequestsPerConnection || server_.stopping)
            keepAlive_ = false;
        response_ = {};
        response_.version(11);
        // A status code that Beast does not know, such as 999, goes out as 500.
        response_.result(http::int_to_status(unsigned(r.status)) == http::status::unknown
                             ? http::status::internal_server_error
                             : http::status(r.status));
        response_.set(http::field::content_type, r.contentType);
        // set() replaces a field of the same name, so a Content-Type among the headers wins over
        // contentType, and of two equal names the last one stays.
        for (const auto& [name, value] : r.headers)
            response_.set(name, value);
        response_.body() = std::move(r.body);
        response_.keep_alive(keepAlive_);
        // Derives Content-Length from the body, so it must come after the body is in place. In the
        // same way keep_alive() depends on the version set above.
        response_.prepare_payload();
        // A fresh deadline for the write; the one set for the head has been running while the
        // handler worked.
        stream_.expires_after(limits().headTimeout);
        http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->onWritten(ec);
        });
    }

    void onWritten(beast::error_code ec) {
        // Done before the error check: a failed write must lower the count too, or run() would
        // never see it reach 0.
        if (counted_) {
            --server_.busy;
            counted_ = false;
        }
        if (ec)
            return close();
        if (!keepAlive_)
            return linger();
        // Otherwise a bad head on the next round would be logged with the method and path of the
        // request before it.
        method_.clear();
        path_.clear();
        readHead();
    }

    // Closing with unread bytes makes the kernel reset the connection, which can destroy the answer
    // before the client reads it. So the sending side is shut and what still arrives is read and
    // dropped, for at most a second and 64 KiB, before the close.
    void linger() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(std::chrono::seconds(1));
        drain_.resize(4096);
        drainLeft_ = 64 * 1024;
        drain();
    }

    void drain() {
        stream_.async_read_some(net::buffer(drain_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    // The one-second deadline is not renewed between reads, so a
                                    // client that trickles bytes cannot stretch it. With full
                                    // 4096-byte reads, the 16th finds 4096 left and closes.
                                    if (ec || n >= self->drainLeft_)
                                        return self->close();
                                    self->drainLeft_ -= n;
                                    self->drain();
                                });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    VTHttpServer::Impl& server_;
    beast::tcp_stream stream_;
    std::string peer_;
    std::string countedAs_; // the key admit() counted the connection under
    bool trusted_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    std::string method_, target_, path_, forwardedFor_;
    bool keepAlive_ = true;
    bool counted_ = false;
    std::vector<char> drain_;
    std::size_t drainLeft_ = 0;
    unsigned served_ = 0;
};
} // namespace

bool VTHttpServer::Impl::admit(const std::string& address, bool trusted) {
    std::lock_guard lock(countsMutex);
    if (open >= limits.maxConnections)
        return false;
    // Trusted peers are held only to the total cap, and release() must get the same flag and key
    // to undo exactly what was counted here.
    if (!trusted) {
        std::size_t& n = perAddress[address];
        if (n >= limits.maxPerAddress) {
            // operator[] has just created this entry; with a cap of 0 it would otherwise stay in
            // the map for every address refused.
            if (n == 0)
                perAddress.erase(address);
            return false;
        }
        ++n;
    }
    ++open;
    return true;
}

void VTHttpServer::Impl::release(const std::string& address, bool trusted) {
    std::lock_guard lock(countsMutex);
    --open;
    // Entries are erased at zero, so the map holds only addresses with open connections.
    if (!trusted)
        if (const auto it = perAddress.find(address); it != perAddress.end() && --it->second == 0)
            perAddress.erase(it);
}

void VTHttpServer::Impl::accept() {
    // Each accepted socket gets a strand of its own, so one session's handlers never overlap even
    // when several threads run the loop.
    acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec == net::error::operation_aborted || stopping)
                return;
            // Out of descriptors and the like: try again without spinning on the error.
            auto timer = std::make_shared<net::steady_timer>(io, std::chrono::milliseconds(50));
            // The handler holds the timer itself, which would otherwise be destroyed, and its wait
            // cancelled, on return.
            timer->async_wait([this, timer](beast::error_code) { accept(); });
            return;
        }
        beast::error_code e;
        const auto endpoint = socket.remote_endpoint(e);
        std::string peer = e ? std::string("unknown") : endpoint.address().to_string();
        const bool trusted = proxies.isTrusted(peer);
        // Connections from one network count together, as the rate limits count them.
        std::string key = trusted ? peer : VTTrustedProxies::rateKey(peer);
        if (!admit(key, trusted)) {
            refuse("", "", 503, peer, "connection cap");
            // Non-blocking, so that a client which does not read cannot hold up the accept loop;
            // the answer is sent as far as the socket takes it.
            socket.non_blocking(true, e);
            socket.write_some(net::buffer(kBusy, std::strlen(kBusy)), e);
            socket.shutdown(tcp::socket::shutdown_both, e);
            socket.close(e);
        } else {
            // The session counts itself out when it goes.
            std::make_shared<Session>(*this, std::move(socket), std::move(peer), std::move(key), trusted)
                ->start();
        }
        accept();
    });
}

VTHttpServer::VTHttpServer(VTHttpLimits limits, VTTrustedProxies proxies, Handler handler,
                           RefusalLog refusals)
    : impl_(std::make_unique<Impl>()) {
    impl_->limits = std::move(limits);
    impl_->proxies = std::move(proxies);
    impl_->handler = std::move(handler);
    impl_->refusals = std::move(refusals);
}

// Defined here because deleting Impl needs its complete type.
VTHttpServer::~VTHttpServer() = default;

// Returns the port actually bound, which matters when the configured port is 0 and the system
// picks one, or -1 when any step fails. The listen address must be a literal IP: make_address()
// resolves no host names, so "localhost" gives -1.
int VTHttpServer::bind() {
    beast::error_code ec;
    const auto address = net::ip::make_address(impl_->limits.listen, ec);
    if (ec)
        return -1;
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(impl_->limits.port));
    auto& a = impl_->acceptor;
    a.open(endpoint.protocol(), ec);
    if (!ec)
        a.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        a.bind(endpoint, ec);
    if (!ec)
        a.listen(impl_->limits.backlog, ec);
    if (ec)
        return -1;
    return a.local_endpoint().port();
}

void VTHttpServer::run() {
    // The pool must exist before the first accept, since dispatch() posts to it.
    impl_->workers.emplace(impl_->limits.workers, impl_->limits.maxQueued);
    impl_->accept();
    // Stopping: once the acceptor is closed and no request waits for its answer, the event loop
    // ends; idle connections are dropped with it.
    net::steady_timer watch(impl_->io);
    // Looks every 50 ms, and its pending timer also keeps io.run() from returning for lack of
    // work. It refers to locals of run(), which stay valid because all loop threads are joined
    // before run() returns.
    std::function<void(beast::error_code)> check = [&](beast::error_code) {
        if (impl_->stopping && impl_->busy == 0) {
            impl_->io.stop();
            return;
        }
        watch.expires_after(std::chrono::milliseconds(50));
        watch.async_wait(check);
    };
    check({});
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread runs the loop as well: ioThreads 4 makes three more
    // threads.
    for (int i = 1; i < impl_->limits.ioThreads; ++i)
        threads.emplace_back([this] { impl_->io.run(); });
    impl_->io.run();
    for (auto& t : threads)
        t.join();
    impl_->workers.reset();
}

// Returns at once; the waiting happens in run(). The flag is raised before the close is posted, so
// the accept loop takes the resulting error as the end and does not try again.
void VTHttpServer::stop() {
    impl_->stopping = true;
    net::post(impl_->io, [this] {
        beast::error_code ignored;
        impl_->acceptor.close(ignored);
    });
}
