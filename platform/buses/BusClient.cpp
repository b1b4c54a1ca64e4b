/*
 * Drives one asynchronous sd-bus connection per bus from Qt's event loop: socket notifiers and a
 * timer run pump, and arm sets what wakes it next. Calls, sends and subscriptions open the
 * connection on demand, and their handlers run later, queued on the caller's context object, not
 * inside sd-bus. Pending calls and subscribers hand their own addresses to sd-bus, so each must
 * stay in place until its slots are released. A lost connection fails the pending calls but keeps
 * the subscribers, which the next connection installs again.
 */
#include "BusClient.h"

#include "BusAddress.h"
#include "BusConnection.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <systemd/sd-bus.h>

#include <array>
#include <cerrno>
#include <poll.h>
#include <utility>

namespace {

// The pattern that watchOwner copies, setting arg0 to the watched name.
const BusSignal ownerChanges{QStringLiteral("org.freedesktop.DBus"),
                             QStringLiteral("/org/freedesktop/DBus"),
                             QStringLiteral("org.freedesktop.DBus"),
                             QStringLiteral("NameOwnerChanged"),
                             {}};

// Indexed by the enum's value: Session is 0, System is 1.
std::array<BusClient*, 2>& clients()
{
    static std::array<BusClient*, 2> made{};
    return made;
}

using BusConnection::errnoText;
using BusConnection::monotonicUs;

using BusConnection::closedText;
using BusConnection::endText;
using BusConnection::hungUp;

// sd-bus's handlers, each calling one of the client's own.
template <int (*handler)(sd_bus_message*, void*)>
int handled(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    return handler(message, userdata);
}

// Returns null so that a slot pointer is dropped and cleared in one assignment.
sd_bus_slot* released(sd_bus_slot* slot)
{
    sd_bus_slot_unref(slot);
    return nullptr;
}

}

// A call that waits for its reply. The answered handler is used once, by the reply, the deadline
// or the connection's loss; late takes a reply that comes after the deadline. The entry knows its
// own place in the list, so that a callback given just its address can erase it.
struct BusClient::Pending {
    BusClient* client = nullptr;
    QPointer<QObject> context;
    Answered answered;
    Answered late;
    sd_bus_slot* slot = nullptr;
    QTimer deadline;
    bool timedOut = false;
    std::list<Pending>::iterator self;

    // Dropping the slot cancels the call in sd-bus, so no reply can reach a freed entry.
    ~Pending() { sd_bus_slot_unref(slot); }
};

// Serves both kinds of subscription: a set ownerChanged makes it an owner's watch, otherwise heard
// gets the signals.
struct BusClient::Subscriber {
    BusClient* client = nullptr;
    quint64 id = 0;
    BusSignal rule;
    QPointer<QObject> context;
    Heard heard;
    // For an owner's watch: the name, and its owner as last told.
    QString name;
    OwnerChanged ownerChanged;
    QString owner;
    // Whether the owner was told since the connection was made.
    bool told = false;
    sd_bus_slot* match = nullptr;
    sd_bus_slot* ownerCall = nullptr;

    // Without its slots sd-bus no longer calls back with this object's address.
    ~Subscriber()
    {
        sd_bus_slot_unref(match);
        sd_bus_slot_unref(ownerCall);
    }
    // The signal and the answer to GetNameOwner may both report one owner: if ":1.9" comes twice,
    // it is told once. The first report on a connection passes even when empty, because told is
    // still false.
    void tellOwner(const QString& now)
    {
        if ((told && now == owner) || !context)
            return;
        told = true;
        owner = now;
        // The lambda holds copies, so it does not need the subscriber to be alive when the event
        // loop runs it.
        QMetaObject::invokeMethod(
            context, [changed = ownerChanged, now] { changed(now); }, Qt::QueuedConnection);
    }
};

BusClient::Subscription::Subscription(BusClient* client, quint64 id)
    : m_client(client)
    , m_id(id)
{
}

BusClient::Subscription::~Subscription()
{
    if (m_client)
        m_client->unsubscribe(m_id);
}

BusClient::Subscription::Subscription(Subscription&& other) noexcept
    : m_client(std::move(other.m_client))
    , m_id(other.m_id)
{
    // An emptied source no longer unsubscribes the id that has moved here.
    other.m_client = nullptr;
    other.m_id = 0;
}

BusClient::Subscription& BusClient::Subscription::operator=(Subscription&& other) noexcept
{
    // Assigning a handle to itself would otherwise end its own subscription.
    if (this != &other) {
        if (m_client)
            m_client->unsubscribe(m_id);
        m_client = other.m_client;
        m_id = other.m_id;
        other.m_client = nullptr;
        other.m_id = 0;
    }
    return *this;
}

// Makes the client at first use and gives it to the application object, which must exist by then
// to own it.
BusClient& BusClient::of(Bus bus)
{
    BusClient*& client = clients()[std::size_t(bus)];
    if (!client)
        client = new BusClient(bus, QCoreApplication::instance());
    return *client;
}

BusClient::BusClient(Bus bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &BusClient::pump);
}

BusClient::~BusClient()
{
    // Closed while both lists still stand, since losing the connection walks them to tell owners'
    // watches and fail the waiting calls.
    close();
    m_subscribers.clear();
    m_pending.clear();
    clients()[std::size_t(m_bus)] = nullptr;
}

void BusClient::open() { connected(); }

// Connecting never waits: the socket connects without blocking, and the
// authentication and Hello go on from the event loop.
bool BusClient::connected()
{
    // True from the moment a connection is started, even before its login ends; m_ready marks the
    // end of the login.
    if (m_sdbus)
        return true;
    const QString address = BusAddress::of(m_bus);
    if (address.isEmpty()) {
        m_failure = QStringLiteral("there is no %1 bus").arg(busName(m_bus));
        return false;
    }
    sd_bus* made = nullptr;
    if (const int r = BusConnection::start(address, &made); r < 0) {
        m_failure = endText(r);
        return false;
    }
    m_sdbus = made;
    m_ready = false;
    m_failure.clear();
    const int fd = sd_bus_get_fd(m_sdbus);
    m_readable = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_writable = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_readable, &QSocketNotifier::activated, this, &BusClient::pump);
    connect(m_writable, &QSocketNotifier::activated, this, &BusClient::pump);
    // Subscriptions made while there was no connection, or on an earlier one, take effect here.
    for (const auto& subscriber : m_subscribers)
        install(*subscriber);
    arm();
    return true;
}

void BusClient::pump()
{
    // sd-bus refuses to be processed from within its own processing, and the error would be taken
    // below for a lost connection.
    if (!m_sdbus || m_pumping)
        return;
    m_pumping = true;
    int r = 0;
    // A positive result means that something was done and more may be waiting. Messages sd-bus has
    // already read into memory do not make the socket readable again, so the loop goes on until
    // nothing is left.
    do {
        r = sd_bus_process(m_sdbus, nullptr);
    } while (r > 0 && m_sdbus);
    m_pumping = false;
    if (!m_sdbus)
        return;
    if (r < 0 || sd_bus_is_open(m_sdbus) <= 0)
        return lose(endText(r));
    // Passes once per connection, when Hello has been answered; the unique name is not known
    // earlier. A slot of the signal may close the client, which arm allows for.
    if (!m_ready && sd_bus_is_ready(m_sdbus) > 0) {
        m_ready = true;
        const char* unique = nullptr;
        sd_bus_get_unique_name(m_sdbus, &unique);
        m_uniqueName = QString::fromUtf8(unique);
        emit becameReady();
    }
    arm();
}

// Wakes the loop only for what sd-bus waits on: more to read, something
// to write, or the nearest time limit of its own.
void BusClient::arm()
{
    if (!m_sdbus)
        return;
    const int events = sd_bus_get_events(m_sdbus);
    // A socket is writable nearly all the time, so a notifier left on would keep waking the loop
    // with nothing to send.
    m_writable->setEnabled(events > 0 && (events & POLLOUT));
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(m_sdbus, &until) <= 0 || until == UINT64_MAX) {
        m_timeout.stop();
        return;
    }
    const std::uint64_t now = monotonicUs();
    // The limit is an absolute monotonic time in microseconds. The wait is rounded up: 1500 left
    // gives 2 ms, where 1 ms would wake the loop before anything is due.
    m_timeout.start(until <= now ? 0 : int((until - now + 999) / 1000));
}

void BusClient::close()
{
    if (m_sdbus)
        lose(QStringLiteral("closed"));
}

// What waited on the connection fails with it, and each subscription is
// made anew with the next connection.
void BusClient::lose(const QString& why)
{
    m_failure = why;
    m_ready = false;
    m_uniqueName.clear();
    // The notifiers go before the descriptor they watch is closed.
    delete m_readable;
    delete m_writable;
    m_readable = m_writable = nullptr;
    m_timeout.stop();
    for (const auto& subscriber : m_subscribers) {
        subscriber->match = released(subscriber->match);
        subscriber->ownerCall = released(subscriber->ownerCall);
        // A watch that knew an owner hears that it is gone. Clearing told afterwards lets the next
        // connection's first answer through, whatever it is.
        if (subscriber->ownerChanged && !subscriber->owner.isEmpty())
            subscriber->tellOwner(QString());
        subscriber->told = false;
    }
    // A call past its deadline has had its answer already; its late handler is dropped unheard.
    for (Pending& pending : m_pending) {
        if (!pending.timedOut)
            deliverLater(pending.context, std::move(pending.answered),
                         BusReply::failure(QLatin1String(BusReply::noConnectionName), why));
    }
    m_pending.clear();
    // The member is cleared before the signal goes out, so that a slot which connects again finds
    // a clean start and its new connection is not overwritten.
    sd_bus* gone = m_sdbus;
    m_sdbus = nullptr;
    // Not flushed: a flush would wait for a bus that may not read.
    sd_bus_close_unref(gone);
    emit closed(why);
}

// Queued even when the outcome is known at once, so call returns before its handler runs. Without
// a context or a handler the reply is dropped, and Qt discards a queued one if the context dies
// first.
void BusClient::deliverLater(QObject* context, Answered answered, const BusReply& reply)
{
    if (!context || !answered)
        return;
    QMetaObject::invokeMethod(
        context, [answered = std::move(answered), reply] { answered(reply); }, Qt::QueuedConnection);
}

void BusClient::call(const BusMethod& method, const Arguments& arguments, int timeoutMs, QObject* context,
                     Answered answered, Answered late)
{
    if (!connected())
        return deliverLater(context, std::move(answered),
                            BusReply::failure(QLatin1String(BusReply::noConnectionName), m_failure));
    sd_bus_message* message = nullptr;
    int r = BusConnection::methodCall(m_sdbus, method, arguments, &message);
    // The entry is made before the message is sent, because sd-bus takes its address as the
    // callback's data.
    Pending& pending = m_pending.emplace_back();
    pending.self = std::prev(m_pending.end());
    pending.client = this;
    pending.context = context;
    pending.answered = std::move(answered);
    pending.late = std::move(late);
    // The limit is the client's own, which holds from the start, before
    // the bus has answered the login: sd-bus's would count only from then.
    if (r >= 0)
        r = sd_bus_call_async(m_sdbus, &pending.slot, message, handled<replied>, &pending, UINT64_MAX);
    sd_bus_message_unref(message);
    if (r < 0) {
        deliverLater(context, std::move(pending.answered),
                     hungUp(r) ? BusReply::failure(QLatin1String(BusReply::noConnectionName), closedText())
                               : BusReply::failure(QLatin1String(SD_BUS_ERROR_FAILED), errnoText(r)));
        m_pending.erase(pending.self);
        return;
    }
    pending.deadline.setSingleShot(true);
    // The timer is part of the entry, so it cannot fire after the entry captured here is gone.
    connect(&pending.deadline, &QTimer::timeout, this, [this, &pending, timeoutMs] {
        pending.timedOut = true;
        deliverLater(pending.context, std::move(pending.answered),
                     BusReply::failure(QLatin1String(BusReply::timedOutName),
                                       QStringLiteral("no answer within %1 ms").arg(timeoutMs)));
        // With a late handler the entry and its slot stay until the reply comes or the connection
        // ends. Without one, erasing it cancels the call.
        if (!pending.late)
            m_pending.erase(pending.self);
    });
    pending.deadline.start(timeoutMs);
    arm();
}

int BusClient::replied(sd_bus_message* message, void* userdata)
{
    auto& pending = *static_cast<Pending*>(userdata);
    // A call that the connection's end failed is the bus's, in whichever
    // words this sd-bus gives it (NoReply, Disconnected or an errno).
    const BusReply reply = sd_bus_is_open(sd_bus_message_get_bus(message)) > 0
        ? BusReply::of(message)
        : BusReply::failure(QLatin1String(BusReply::noConnectionName), closedText());
    if (pending.timedOut)
        deliverLater(pending.context, std::move(pending.late), reply);
    else
        deliverLater(pending.context, std::move(pending.answered), reply);
    // Frees the slot being served: sd-bus holds it until this returns.
    pending.client->m_pending.erase(pending.self);
    return 1;
}

// Fire and forget: the message is marked as wanting no reply, and a failure is not reported to the
// caller.
void BusClient::send(const BusMethod& method, const Arguments& arguments)
{
    if (!connected())
        return;
    sd_bus_message* message = nullptr;
    int r = BusConnection::methodCall(m_sdbus, method, arguments, &message);
    if (r >= 0)
        r = sd_bus_message_set_expect_reply(message, 0);
    if (r >= 0)
        sd_bus_send(m_sdbus, message, nullptr);
    sd_bus_message_unref(message);
    arm();
}

// The subscriber is kept even if no connection can be made now, and lasts as long as the returned
// handle.
BusClient::Subscription BusClient::subscribe(const BusSignal& rule, QObject* context, Heard heard)
{
    auto& subscriber = *m_subscribers.emplace_back(std::make_unique<Subscriber>());
    subscriber.client = this;
    subscriber.id = ++m_lastId;
    subscriber.rule = rule;
    subscriber.context = context;
    subscriber.heard = std::move(heard);
    if (connected())
        install(subscriber);
    arm();
    return Subscription(this, subscriber.id);
}

// The handler is first told the present owner, empty if there is none, and then each change.
BusClient::Subscription BusClient::watchOwner(const QString& name, QObject* context, OwnerChanged changed)
{
    BusSignal rule = ownerChanges;
    rule.arg0 = name;
    auto& subscriber = *m_subscribers.emplace_back(std::make_unique<Subscriber>());
    subscriber.client = this;
    subscriber.id = ++m_lastId;
    subscriber.rule = rule;
    subscriber.context = context;
    subscriber.name = name;
    subscriber.ownerChanged = std::move(changed);
    if (connected())
        install(subscriber);
    arm();
    return Subscription(this, subscriber.id);
}

// The owner is asked after the match is sent, so that no change between
// the two goes unheard: the daemon takes them in order.
void BusClient::install(Subscriber& subscriber)
{
    const QByteArray rule = subscriber.rule.matchRule().toUtf8();
    // If connected has just opened the connection, it has installed this subscriber already and
    // the caller does so again. Dropping the earlier slot keeps the match single, so that no
    // signal is heard twice.
    sd_bus_slot_unref(subscriber.match);
    subscriber.match = nullptr;
    sd_bus_add_match_async(m_sdbus, &subscriber.match, rule.constData(), handled<signalled>, handled<installed>,
                           &subscriber);
    if (subscriber.ownerChanged)
        askOwner(subscriber);
}

void BusClient::askOwner(Subscriber& subscriber)
{
    const QByteArray name = subscriber.name.toUtf8();
    sd_bus_slot_unref(subscriber.ownerCall);
    subscriber.ownerCall = nullptr;
    sd_bus_call_method_async(m_sdbus, &subscriber.ownerCall, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "GetNameOwner", handled<ownerAnswered>, &subscriber, "s",
                             name.constData());
}

int BusClient::signalled(sd_bus_message* message, void* userdata)
{
    auto& subscriber = *static_cast<Subscriber*>(userdata);
    if (subscriber.ownerChanged) {
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        // The new owner is empty when the name was given up, which is told as no owner.
        if (sd_bus_message_read(message, "sss", &name, &before, &after) >= 0 && name
            && subscriber.name == QString::fromUtf8(name))
            subscriber.tellOwner(QString::fromUtf8(after));
        return 0;
    }
    if (subscriber.context && subscriber.heard)
        QMetaObject::invokeMethod(
            subscriber.context, [heard = subscriber.heard, reply = BusReply::of(message)] { heard(reply); },
            Qt::QueuedConnection);
    // Zero lets sd-bus go on to other matches, so several subscribers can hear the same signal.
    return 0;
}

// A rule the daemon refused hears nothing; the connection goes on.
int BusClient::installed(sd_bus_message*, void*) { return 0; }

int BusClient::ownerAnswered(sd_bus_message* message, void* userdata)
{
    auto& subscriber = *static_cast<Subscriber*>(userdata);
    const char* owner = nullptr;
    // An error reply, as for a name nobody owns, leaves the pointer null and is told as an empty
    // owner.
    if (!sd_bus_message_is_method_error(message, nullptr))
        sd_bus_message_read(message, "s", &owner);
    subscriber.tellOwner(owner ? QString::fromUtf8(owner) : QString());
    subscriber.ownerCall = released(subscriber.ownerCall);
    return 1;
}

void BusClient::unsubscribe(quint64 id)
{
    // Destroying the subscriber releases its match and any open owner query; an unknown id changes
    // nothing.
    m_subscribers.remove_if([id](const std::unique_ptr<Subscriber>& subscriber) { return subscriber->id == id; });
}
