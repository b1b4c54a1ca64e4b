#pragma once

#include "Bus.h"
#include "BusMethod.h"
#include "BusReply.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <list>
#include <memory>

class QSocketNotifier;
struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

// The program's one connection to a bus, on sd-bus, driven from the event
// loop: nothing here waits for the bus. The connection is made at the first
// use, and anew at the first use after the bus closed it; a bus that takes
// its time keeps every call waiting until that call's own time limit, and
// its subscriptions are heard as soon as it answers.
class BusClient : public QObject {
    Q_OBJECT

public:
    // Appends a call's arguments with sd_bus_message_append; a negative
    // errno where it cannot.
    using Arguments = std::function<int(sd_bus_message*)>;
    using Answered = std::function<void(const BusReply&)>;
    using Heard = std::function<void(const BusReply&)>;
    using OwnerChanged = std::function<void(const QString& owner)>;

    // Keeps a subscription: heard until this goes.
    class Subscription {
    public:
        Subscription() = default;
        ~Subscription();
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        bool active() const { return m_client && m_id != 0; }

    private:
        friend class BusClient;
        Subscription(BusClient* client, quint64 id);
        QPointer<BusClient> m_client;
        quint64 m_id = 0;
    };

    // The client of that bus, made at the first ask, a child of the
    // application object. Not before the application object exists.
    static BusClient& of(Bus bus);

    // Sends a call. answered is called once, from the event loop and
    // never from within this call, while context lives: with the reply,
    // with the bus's error, or after timeoutMs with a reply that timedOut().
    // late, where given, hears a reply that comes after that: the means to
    // give back what it grants.
    void call(const BusMethod& method, const Arguments& arguments, int timeoutMs, QObject* context, Answered answered,
              Answered late = {});
    // Sends a call whose answer nobody awaits.
    void send(const BusMethod& method, const Arguments& arguments);
    // Hears the signals the rule matches, on this connection and on each
    // made anew. A signal sent after the daemon has had the rule is heard:
    // a call sent after subscribing reaches the daemon after it.
    Subscription subscribe(const BusSignal& rule, QObject* context, Heard heard);
    // Tells who owns name, as the bus says at once (GetNameOwner) and
    // whenever it changes (NameOwnerChanged): the unique name, or empty.
    // The bus closing tells empty too.
    Subscription watchOwner(const QString& name, QObject* context, OwnerChanged changed);

    // Whether the bus has answered Hello on the connection now open.
    bool ready() const { return m_ready; }
    // Ours, as the bus knows us, once ready().
    QString uniqueName() const { return m_uniqueName; }
    // Why the last connection could not be made or was lost.
    QString failure() const { return m_failure; }
    // Connects where no connection is open; a test's new bus needs it.
    void open();
    // Closes the connection: whatever is still awaited fails.
    void close();

signals:
    // The bus has answered Hello: what waited for it can ask now.
    void becameReady();
    // The connection is gone, and with it whatever it held.
    void closed(const QString& why);

private:
    struct Pending;
    struct Subscriber;

    BusClient(Bus bus, QObject* parent);
    ~BusClient() override;

    bool connected();
    void pump();
    void arm();
    void lose(const QString& why);
    void install(Subscriber& subscriber);
    void askOwner(Subscriber& subscriber);
    void unsubscribe(quint64 id);
    static void deliverLater(QObject* context, Answered answered, const BusReply& reply);
    static int replied(sd_bus_message* message, void* userdata);
    static int signalled(sd_bus_message* message, void* userdata);
    static int installed(sd_bus_message* message, void* userdata);
    static int ownerAnswered(sd_bus_message* message, void* userdata);

    const Bus m_bus;
    sd_bus* m_sdbus = nullptr;
    QSocketNotifier* m_readable = nullptr;
    QSocketNotifier* m_writable = nullptr;
    QTimer m_timeout;
    bool m_ready = false;
    bool m_pumping = false;
    QString m_uniqueName;
    QString m_failure;
    std::list<Pending> m_pending;
    std::list<std::unique_ptr<Subscriber>> m_subscribers;
    quint64 m_lastId = 0;
};
