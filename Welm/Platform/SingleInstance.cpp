/*
 * Keeps one running copy per user with an exclusive flock on instance.lock and a local socket
 * beside it. becomePrimary() takes the lock, clears a left-over socket file and listens;
 * forward(), in a later start, checks the lock, connects, sends one framed message and waits for a
 * one-byte receipt. The lock, not the socket file, decides whether a copy is running. The
 * receiving side works through Qt signals and needs an event loop, while forward() blocks in plain
 * socket calls under one deadline.
 */
#include "Platform/SingleInstance.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace welm {

namespace {
Q_LOGGING_CATEGORY(lcInstance, "co.quorvanelab.kvz.SingleInstance")

using Clock = std::chrono::steady_clock;

constexpr char kMagic[4] = {'W', 'E', 'L', 'M'};
constexpr qsizetype kHeaderBytes = 8;  // magic, then the payload length as 32-bit big endian
constexpr char kReceipt = 'K';
constexpr auto kServeTimeout = std::chrono::seconds(5);

QByteArray lockPath(const QString& directory) { return QFile::encodeName(directory + "/instance.lock"); }
QString socketPath(const QString& directory) { return directory + "/instance.sock"; }

// The folder must be a real directory of this user; the primary also creates it and tightens
// its mode, a forwarding start only checks it.
bool isOwnPrivateDirectory(const QString& directory, bool createOrFix) {
  const QByteArray path = QFile::encodeName(directory);
  // An existing folder is no error here; the checks below decide whether it can be used.
  if (createOrFix && ::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
    qCWarning(lcInstance, "cannot create the instance folder: %s", std::strerror(errno));
    return false;
  }
  struct stat st {};
  // lstat() does not follow a symbolic link, so a link in place of the folder fails the S_ISDIR
  // test.
  if (::lstat(path.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    qCWarning(lcInstance, "instance folder is not a directory of this user");
    return false;
  }
  // Mode 0750 leaves 050 after the mask: the primary resets it to 0700, a forwarding start refuses
  // it.
  if ((st.st_mode & 077) != 0) {
    if (!createOrFix || ::chmod(path.constData(), 0700) != 0) {
      qCWarning(lcInstance, "instance folder is open to other users");
      return false;
    }
  }
  return true;
}

bool peerIsThisUser(int fd) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  // The kernel supplies these credentials, so the answer does not depend on what the peer sends.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  return cred.uid == ::geteuid();
}

// Ends each argument with a zero byte and puts the header in front. {"a", "bc"} gives a 5-byte
// payload, the length bytes 0 0 0 5 and 13 bytes in all. The terminator also keeps empty
// arguments: {""} is one zero byte.
QByteArray encodeMessage(const QStringList& arguments) {
  QByteArray payload;
  for (const QString& argument : arguments) {
    payload += argument.toUtf8();
    payload += '\0';
  }
  QByteArray message(kMagic, sizeof kMagic);
  const auto length = static_cast<quint32>(payload.size());
  for (int shift = 24; shift >= 0; shift -= 8) message += static_cast<char>((length >> shift) & 0xff);
  return message + payload;
}

QStringList decodePayload(const QByteArray& payload) {
  QStringList arguments;
  qsizetype start = 0;
  while (start < payload.size()) {
    // For the payload of "a" and "bc", the zero bytes are found at 1 and 4, and start moves from 0
    // to 2 to 5, which ends the loop. Text without a final zero byte is taken as the last
    // argument.
    qsizetype end = payload.indexOf('\0', start);
    if (end < 0) end = payload.size();
    arguments << QString::fromUtf8(payload.constData() + start, end - start);
    start = end + 1;
  }
  return arguments;
}

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // poll() waits without limit on a negative timeout, so a deadline already passed must become 0.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, remainingMs(deadline));
    // A hang-up or error on the socket also counts as ready; the send or recv that follows then
    // reports it.
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// True while some copy holds the instance lock.
bool lockIsHeld(const QString& directory) {
  Fd lock(::open(lockPath(directory).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (lock.get() < 0) return false;
  // A shared lock conflicts only with the primary's exclusive one, so two later starts that test
  // at the same moment do not take each other for a running copy. When it is granted, closing the
  // descriptor on return releases it.
  if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK;
}

int connectTo(const QString& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray encoded = QFile::encodeName(path);
  // One byte must stay free for the terminating zero: where sun_path has 108 bytes, a path of 107
  // fits and one of 108 is refused.
  if (encoded.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // forward() chooses between retrying and failing by errno, which close() may overwrite.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}
}  // namespace

SingleInstance::SingleInstance(QString directory, QObject* parent)
    : QObject(parent), directory_(std::move(directory)) {}

SingleInstance::~SingleInstance() {
  if (server_ != nullptr) server_->close();  // removes the socket file
  // Closing releases the lock (the lock file stays); a quitting copy leaves that to its end.
  if (lockFd_ >= 0 && !keepLockToTheEnd_) ::close(lockFd_);
}

void SingleInstance::stopListening() {
  if (lockFd_ < 0) return;
  // The destructor now leaves the descriptor open, so the kernel drops the lock only when the
  // process ends. Until then later starts find the lock held but nobody listening.
  keepLockToTheEnd_ = true;
  if (server_ == nullptr) return;
  server_->close();
  qCInfo(lcInstance, "no longer taking later starts");
}

QString SingleInstance::defaultDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/welm";
}

bool SingleInstance::becomePrimary() {
  if (isPrimary()) return true;
  if (!isOwnPrivateDirectory(directory_, true)) return false;
  // An flock belongs to the open file, which a started child program would share; O_CLOEXEC keeps
  // such a child from holding the lock after this copy has ended.
  const int fd = ::open(lockPath(directory_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    qCWarning(lcInstance, "cannot open the instance lock: %s", std::strerror(errno));
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    qCInfo(lcInstance, "another copy is running");
    return false;
  }
  lockFd_ = fd;
  // Holding the lock, any socket file left here belongs to a copy that is gone.
  const QString path = socketPath(directory_);
  QLocalServer::removeServer(path);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // A primary that cannot listen gives the lock back, so isPrimary() stays false and another start
  // can try.
  if (!server_->listen(path)) {
    qCWarning(lcInstance, "cannot listen for later starts: %s", qUtf8Printable(server_->errorString()));
    delete server_;
    server_ = nullptr;
    ::close(lockFd_);
    lockFd_ = -1;
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
  return true;
}

void SingleInstance::acceptConnections() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
}

void SingleInstance::serve(QLocalSocket* socket) {
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  if (!peerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
    qCWarning(lcInstance, "refused a connection from another user");
    socket->abort();
    return;
  }
  // As a child of the socket, the timer goes away with it and cannot fire for a deleted
  // connection.
  auto* deadline = new QTimer(socket);
  deadline->setSingleShot(true);
  connect(deadline, &QTimer::timeout, socket, [socket] {
    qCWarning(lcInstance, "a later start did not finish sending its arguments");
    socket->abort();
  });
  deadline->start(kServeTimeout);
  // A message can arrive in several pieces; the handler holds this buffer across its calls, and it
  // is freed with the connection.
  auto buffer = std::make_shared<QByteArray>();
  connect(socket, &QLocalSocket::readyRead, this, [this, socket, deadline, buffer] {
    *buffer += socket->readAll();
    if (buffer->size() < kHeaderBytes) return;
    if (std::memcmp(buffer->constData(), kMagic, sizeof kMagic) != 0) {
      qCWarning(lcInstance, "refused a malformed message from a later start");
      socket->abort();
      return;
    }
    quint32 length = 0;
    // The cast matters for bytes from 0x80 up, which as signed chars would fill the higher bits
    // with ones. The bytes 0 0 1 44 give 1 * 256 + 44 = 300.
    for (qsizetype i = 4; i < kHeaderBytes; ++i) length = (length << 8) | static_cast<unsigned char>(buffer->at(i));
    if (length > static_cast<quint32>(kMaxMessageBytes)) {
      qCWarning(lcInstance, "refused an oversized message from a later start");
      socket->abort();
      return;
    }
    // Not all of the payload is here yet; the next readyRead appends to the buffer and checks
    // again from the header.
    if (buffer->size() < kHeaderBytes + static_cast<qsizetype>(length)) return;
    deadline->stop();
    const QStringList arguments = decodePayload(buffer->mid(kHeaderBytes, length));
    // With the buffer empty, a further readyRead cannot deliver the same arguments twice.
    buffer->clear();
    socket->write(&kReceipt, 1);
    socket->flush();
    // Pending bytes are written before the socket closes, so the receipt still goes out. It is
    // sent ahead of the signal, so slow receivers of argumentsReceived do not use up the sender's
    // timeout.
    socket->disconnectFromServer();
    qCInfo(lcInstance, "a later start handed over %d arguments", static_cast<int>(arguments.size()));
    emit argumentsReceived(arguments);
  });
}

SingleInstance::ForwardResult SingleInstance::forward(const QString& directory, const QStringList& arguments,
                                                      std::chrono::milliseconds timeout) {
  const QByteArray message = encodeMessage(arguments);
  if (message.size() - kHeaderBytes > kMaxMessageBytes) {
    qCWarning(lcInstance, "arguments too long to hand over");
    return ForwardResult::failed;
  }
  struct stat st {};
  if (::lstat(QFile::encodeName(directory).constData(), &st) != 0 || !lockIsHeld(directory)) {
    return ForwardResult::noRunningCopy;
  }
  if (!isOwnPrivateDirectory(directory, false)) return ForwardResult::failed;

  // Connecting, sending and waiting for the receipt share this one deadline.
  const auto deadline = Clock::now() + timeout;
  int raw = -1;
  // The running copy may hold the lock but not listen yet, or no longer (it is quitting).
  while ((raw = connectTo(socketPath(directory))) < 0) {
    if (errno != ECONNREFUSED && errno != ENOENT) {
      qCWarning(lcInstance, "cannot reach the running copy: %s", std::strerror(errno));
      return ForwardResult::failed;
    }
    // The copy can end while we retry; a free lock then tells the caller to start normally rather
    // than wait for the timeout.
    if (!lockIsHeld(directory)) return ForwardResult::noRunningCopy;
    if (Clock::now() >= deadline) return ForwardResult::notListening;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Fd socket(raw);
  if (!peerIsThisUser(socket.get())) {
    qCWarning(lcInstance, "the instance socket belongs to another user");
    return ForwardResult::failed;
  }
  qsizetype sent = 0;
  while (sent < message.size()) {
    if (!waitFor(socket.get(), POLLOUT, deadline)) break;
    // MSG_NOSIGNAL turns a connection closed by the other side into an error return; otherwise
    // SIGPIPE would end this process by default. send() may take only part of the message, so the
    // loop goes on from sent.
    const ssize_t n = ::send(socket.get(), message.constData() + sent, static_cast<size_t>(message.size() - sent),
                             MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += n;
  }
  char receipt = 0;
  // Only the receipt proves delivery: a full send can still sit unread in the socket when the
  // running copy quits or refuses it.
  if (sent == message.size() && waitFor(socket.get(), POLLIN, deadline) &&
      ::recv(socket.get(), &receipt, 1, 0) == 1 && receipt == kReceipt) {
    return ForwardResult::delivered;
  }
  qCWarning(lcInstance, "the running copy did not confirm the hand-over");
  return ForwardResult::failed;
}

}  // namespace welm
