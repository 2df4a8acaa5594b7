// The key wait on Linux: the terminal without echo and line editing
// while one key is read, and put back by every way out of the wait, the
// signals that end or stop the process included.
#include "platform/platform.h"

#include "platform/paste_discard.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// The terminal's settings from before the key wait, put back by every way
// out of it, the signal handlers included.
static struct termios saved_settings;
static struct termios wait_settings;
static volatile sig_atomic_t settings_changed = 0;

static const int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP};

// Restores the terminal, lets the signal take its default effect, and when
// that effect was a stop, takes up the wait again.
static void on_signal(int signal_number) {
    int saved_errno = errno;
    if (settings_changed)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal_number);
    // Only a stop comes back here, once the process has been continued.
    action.sa_handler = on_signal;
    sigaction(signal_number, &action, nullptr);
    if (settings_changed)
        tcsetattr(STDIN_FILENO, TCSANOW, &wait_settings);
    errno = saved_errno;
}

// Installs on_signal for every signal that ends or stops the process during
// the wait, keeping the earlier handlers in previous.  A signal ignored
// from the start, as under nohup, stays ignored.
static void catch_signals(struct sigaction* previous) {
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (size_t s = 0; s < sizeof ending_signals / sizeof ending_signals[0]; s++) {
        sigaction(ending_signals[s], nullptr, &previous[s]);
        if (previous[s].sa_handler != SIG_IGN)
            sigaction(ending_signals[s], &action, nullptr);
    }
}

// Blocks the signals catch_signals handles, keeping the earlier signal mask
// in earlier.
static void block_signals(sigset_t* earlier) {
    sigset_t ending;
    sigemptyset(&ending);
    for (size_t s = 0; s < sizeof ending_signals / sizeof ending_signals[0]; s++)
        sigaddset(&ending, ending_signals[s]);
    sigprocmask(SIG_BLOCK, &ending, earlier);
}

// Puts back the handlers catch_signals replaced.
static void release_signals(const struct sigaction* previous) {
    for (size_t s = 0; s < sizeof ending_signals / sizeof ending_signals[0]; s++)
        sigaction(ending_signals[s], &previous[s], nullptr);
}

// Returns the byte read, or -1 at end of input or on an error; waits at
// most timeout_ms milliseconds when that is not negative.
static int read_byte(int timeout_ms) {
    for (;;) {
        struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
        int polled = poll(&ready, 1, timeout_ms);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return -1;
        unsigned char byte;
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return got == 1 ? byte : -1;
    }
}

// How long the rest of a key's bytes may take to arrive after its first.
static const int key_tail_ms = 50;

// Reads the continuation bytes of the UTF-8 character that first starts.
static void read_character_tail(int first) {
    int continuation = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : first >= 0xc0 ? 1 : 0;
    while (continuation-- > 0 && read_byte(key_tail_ms) >= 0) {
    }
}

// Reads the parameter and intermediate bytes of a control sequence and then
// its final byte.
static void read_sequence_rest() {
    int byte;
    do
        byte = read_byte(key_tail_ms);
    while (byte >= 0x20 && byte <= 0x3f);
}

// Reads the bytes that follow a key's first byte when the key sends more
// than one: an escape sequence (arrow and function keys, Alt with a key) or
// the continuation bytes of a UTF-8 character.
static void read_key_tail(int first) {
    if (first != 0x1b) {
        read_character_tail(first);
        return;
    }
    int next = read_byte(key_tail_ms);
    // Alt with an arrow or function key: a second escape before the sequence.
    if (next == 0x1b)
        next = read_byte(key_tail_ms);
    if (next == '[') {
        int byte = read_byte(key_tail_ms);
        if (byte == '[') // F1 to F5 of the Linux console: ESC [ [ A to E
            read_byte(key_tail_ms);
        else if (byte >= 0x20 && byte <= 0x3f)
            read_sequence_rest();
    } else if (next == 'O') {
        read_sequence_rest();
    } else if (next >= 0) {
        read_character_tail(next); // Alt with a character
    }
}

static void flush_terminal_input() {
    tcflush(STDIN_FILENO, TCIFLUSH);
}

// Returns true when input arrives within timeout_ms milliseconds or a
// signal cuts the wait short, false when the input stays quiet or cannot be
// polled.
static bool wait_for_terminal_input(int timeout_ms) {
    struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
    int polled = poll(&ready, 1, timeout_ms);
    return polled > 0 || (polled < 0 && errno == EINTR);
}

static const ConsoleInput terminal_input = {flush_terminal_input, wait_for_terminal_input,
                                            platform_milliseconds};

void platform_read_key() {
    // The wait keeps the output on the screen for the one who reads it
    // there; output that goes to a file, a pipe or a pager has no such
    // reader, and a pager reads the terminal itself.
    if (!isatty(STDOUT_FILENO))
        return;
    if (!isatty(STDIN_FILENO)) {
        unsigned char byte;
        while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
        }
        return;
    }
    // A job in the background would be stopped for touching the terminal;
    // it has no key to wait for.
    if (tcgetpgrp(STDIN_FILENO) != getpgrp())
        return;
    if (tcgetattr(STDIN_FILENO, &saved_settings) != 0)
        return;
    wait_settings = saved_settings;
    wait_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    wait_settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    wait_settings.c_cc[VMIN] = 1;
    wait_settings.c_cc[VTIME] = 0;

    struct sigaction previous[sizeof ending_signals / sizeof ending_signals[0]];
    catch_signals(previous);
    settings_changed = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &wait_settings) == 0) {
        int first = read_byte(-1);
        if (first >= 0)
            read_key_tail(first);
        // The rest of what was typed or pasted during the wait is no key of
        // ours and must not reach the program that reads the terminal next.
        discard_typed_input(&terminal_input);
    }
    // A signal between the restore and the release waits for the release:
    // a stop and continuation there would put the wait's settings back for
    // good, and an ending signal is then sure to find the terminal restored.
    sigset_t earlier_mask;
    block_signals(&earlier_mask);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    settings_changed = 0;
    release_signals(previous);
    sigprocmask(SIG_SETMASK, &earlier_mask, nullptr);
}
