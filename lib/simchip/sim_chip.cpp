// The simulated RAR32690: clock, interrupt controller, real-time counter,
// GPIO pads, random numbers, serial number, delays and the flash controller.
// Everything runs on the firmware's thread; host I/O threads only set
// pending bits (atomically) and wake the idle wait.
#include "lib/simchip/sim_chip.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

// ---- Register blocks ----------------------------------------------------------------------------

mxc_gpio_regs_t sim_gpio_blocks[5];
mxc_mcr_regs_t sim_mcr_block;
mxc_gcr_regs_t sim_gcr_block;
mxc_rtc_regs_t sim_rtc_block;
mxc_flc_regs_t sim_flc_block;
SCB_Type sim_scb_block;
SysTick_Type sim_systick_block;
mxc_icc_regs_t sim_icc_blocks[2];
uint32_t SystemCoreClock = 120000000u;

// ---- Clock ----------------------------------------------------------------------------------------

static sim_time_mode_t time_mode = SIM_TIME_REAL;
static int64_t host_origin_ns = -1;
static int64_t clock_skew_ns;

static int64_t host_now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

void sim_clock_set_mode(sim_time_mode_t mode) {
    // The simulated time carries on from where it is.
    int64_t now = sim_clock_now_ns();
    time_mode = mode;
    clock_skew_ns = 0;
    clock_skew_ns = now - sim_clock_now_ns();
}

sim_time_mode_t sim_clock_mode(void) {
    return time_mode;
}

int64_t sim_clock_now_ns(void) {
    if (time_mode == SIM_TIME_VIRTUAL) {
        return clock_skew_ns;
    }
    int64_t now = host_now_ns();
    if (host_origin_ns < 0) {
        host_origin_ns = now;
    }
    return now - host_origin_ns + clock_skew_ns;
}

void sim_clock_advance_ns(int64_t ns) {
    if (ns > 0) {
        clock_skew_ns += ns;
    }
}

// ---- Interrupt controller ---------------------------------------------------------------------------

// Slot 0 is SysTick (exception -1), slot n + 1 is IRQ n.
#define SLOTS (SIM_IRQ_COUNT + 1)
static sim_isr_t vectors[SLOTS];
static uint8_t priorities[SLOTS];
static uint32_t enabled_mask;
static uint32_t pending_mask;  // set by any thread: atomic builtins only
static unsigned primask_depth;
static bool in_handler;
static unsigned storms;
static int64_t systick_next_ns;
static int wake_fd = -1;

static unsigned slot_of(IRQn_Type irq) {
    return (unsigned)((int)irq + 1);
}

static bool rtc_level(void);

void NVIC_SetRAM(void) {
}

void NVIC_SetVector(IRQn_Type irq, sim_isr_t handler) {
    vectors[slot_of(irq)] = handler;
}

void NVIC_EnableIRQ(IRQn_Type irq) {
    enabled_mask |= 1u << slot_of(irq);
}

void NVIC_DisableIRQ(IRQn_Type irq) {
    enabled_mask &= ~(1u << slot_of(irq));
}

void NVIC_SetPriority(IRQn_Type irq, uint32_t priority) {
    priorities[slot_of(irq)] = (uint8_t)priority;
}

static int64_t systick_period_ns(void) {
    return ((int64_t)(sim_systick_block.LOAD.v & SysTick_LOAD_RELOAD_Msk) + 1) * 1000000000 / SystemCoreClock;
}

uint32_t SysTick_Config(uint32_t ticks) {
    if (ticks - 1 > SysTick_LOAD_RELOAD_Msk) {
        return 1;
    }
    sim_systick_block.LOAD = ticks - 1;
    sim_systick_block.VAL = 0;
    sim_systick_block.CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_ENABLE_Msk;
    systick_next_ns = sim_clock_now_ns() + systick_period_ns();
    return 0;
}

static bool systick_due(void) {
    uint32_t want = SysTick_CTRL_ENABLE_Msk | SysTick_CTRL_TICKINT_Msk;
    if ((sim_systick_block.CTRL.v & want) != want) {
        return false;
    }
    int64_t now = sim_clock_now_ns();
    if (now < systick_next_ns) {
        return false;
    }
    // Missed periods are taken as one (the handler only counts).
    systick_next_ns = now + systick_period_ns();
    return true;
}

void sim_irq_set_pending(IRQn_Type irq) {
    __atomic_fetch_or(&pending_mask, 1u << slot_of(irq), __ATOMIC_SEQ_CST);
}

bool sim_irq_in_handler(void) {
    return in_handler;
}

unsigned sim_irq_storms(void) {
    return storms;
}

// The slot to run next: the lowest priority number, then the lowest slot.
static int next_slot(void) {
    uint32_t active = __atomic_load_n(&pending_mask, __ATOMIC_SEQ_CST);
    if (rtc_level()) {
        active |= 1u << slot_of(RTC_IRQn);
    }
    active &= enabled_mask | 1u;  // SysTick is not gated by the NVIC
    int best = -1;
    for (unsigned s = 0; s < SLOTS; ++s) {
        if ((active & (1u << s)) == 0 || vectors[s] == nullptr) {
            continue;
        }
        if (best < 0 || priorities[s] < priorities[best]) {
            best = (int)s;
        }
    }
    return best;
}

unsigned sim_irq_dispatch(void) {
    if (primask_depth != 0 || in_handler) {
        return 0;
    }
    if (systick_due()) {
        sim_irq_set_pending(SysTick_IRQn);
    }
    unsigned runs = 0;
    for (;;) {
        int slot = next_slot();
        if (slot < 0) {
            break;
        }
        if (runs >= SIM_IRQ_STORM_LIMIT) {
            ++storms;
            break;
        }
        __atomic_fetch_and(&pending_mask, ~(1u << slot), __ATOMIC_SEQ_CST);
        in_handler = true;
        sim_scb_block.ICSR = (uint32_t)(slot + 15);  // exception number: IRQ n is 16 + n
        vectors[slot]();
        sim_scb_block.ICSR = 0;
        in_handler = false;
        ++runs;
        if (primask_depth != 0) {
            break;  // a handler that leaves the mask set holds off the rest
        }
    }
    return runs;
}

void sim_irq_poll(void) {
    if (__atomic_load_n(&pending_mask, __ATOMIC_RELAXED) != 0) {
        sim_irq_dispatch();
    }
}

void __disable_irq(void) {
    ++primask_depth;
}

void __enable_irq(void) {
    if (primask_depth > 0) {
        --primask_depth;
    }
    sim_irq_dispatch();
}

uint32_t __get_PRIMASK(void) {
    return primask_depth != 0 ? 1 : 0;
}

void __set_PRIMASK(uint32_t value) {
    primask_depth = value != 0 ? 1 : 0;
    sim_irq_dispatch();
}

void __DSB(void) {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

void __DMB(void) {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

void __ISB(void) {
}

void MXC_SYS_Crit_Enter(void) {
    __disable_irq();
}

void MXC_SYS_Crit_Exit(void) {
    __enable_irq();
}

int sim_wake_fd(void) {
    if (wake_fd < 0) {
        wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    return wake_fd;
}

void sim_wake(void) {
    uint64_t one = 1;
    ssize_t n = write(sim_wake_fd(), &one, sizeof(one));
    (void)n;
}

static bool anything_pending(void) {
    return next_slot() >= 0;
}

static bool clock_held;

void sim_idle_hold_clock(bool hold) {
    clock_held = hold;
}

void sim_idle_wait(int extra_fd) {
    // The idle step masks interrupts once around its wait: a pending
    // interrupt ends the wait, to be taken at its unmask. Masked deeper (the
    // program masked them), it cannot be taken and ends nothing: the wait
    // goes on to the next alarm, or a spinning firmware would never see
    // virtual time move.
    if (anything_pending() && primask_depth <= 1 && !in_handler) {
        return;
    }
    struct pollfd fds[2] = {{sim_wake_fd(), POLLIN, 0}, {extra_fd, POLLIN, 0}};
    nfds_t nfds = extra_fd >= 0 ? 2 : 1;
    int64_t alarm = sim_rtc_next_alarm_ns();
    int64_t now = sim_clock_now_ns();
    int timeout_ms = -1;
    if (alarm >= 0) {
        if (time_mode == SIM_TIME_VIRTUAL) {
            timeout_ms = clock_held ? -1 : 0;
        } else {
            int64_t wait = alarm - now;
            timeout_ms = wait <= 0 ? 0 : (int)((wait + 999999) / 1000000);
        }
    }
    int ready = poll(fds, nfds, timeout_ms);
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        uint64_t count;
        ssize_t n = read(wake_fd, &count, sizeof(count));
        (void)n;
    }
    if (ready == 0 && alarm > now && time_mode == SIM_TIME_VIRTUAL && !clock_held) {
        clock_skew_ns += alarm - now;  // nothing to wait for but the alarm: jump to it
    }
}

void __WFI(void) {
    sim_idle_wait(-1);
    sim_irq_dispatch();
}

// ---- Real-time counter ---------------------------------------------------------------------------------

#define RTC_HZ (4096)
#define RTC_FLAGS (MXC_F_RTC_CTRL_RDY | MXC_F_RTC_CTRL_TOD_ALARM | MXC_F_RTC_CTRL_SSEC_ALARM)

static struct {
    bool running;
    uint64_t counts0;    // counts when last started or set
    int64_t t0_ns;       // sim time then
    uint64_t rdy_mark;   // counts at which RDY was last raised
    uint64_t ssec_next;  // counts at which the sub-second alarm fires next
    uint64_t ssec_period;
    bool tod_armed;
    unsigned busy_every;
    unsigned busy_calls;
} rtc;

static uint64_t rtc_counts(void) {
    if (!rtc.running) {
        return rtc.counts0;
    }
    int64_t dt = sim_clock_now_ns() - rtc.t0_ns;
    if (dt < 0) {
        dt = 0;
    }
    return rtc.counts0 + (uint64_t)dt * RTC_HZ / 1000000000u;
}

// Brings the registers and flags up to date as the hardware would.
static void rtc_refresh(void) {
    uint64_t counts = rtc_counts();
    sim_rtc_block.sec.v = (uint32_t)(counts / RTC_HZ);
    sim_rtc_block.ssec.v = (uint32_t)(counts % RTC_HZ);
    uint32_t ctrl = sim_rtc_block.ctrl.v;
    if (rtc.running) {
        if (counts != rtc.rdy_mark) {
            ctrl |= MXC_F_RTC_CTRL_RDY;  // the counter moved on
            rtc.rdy_mark = counts;
        }
        if (counts >= rtc.ssec_next) {
            ctrl |= MXC_F_RTC_CTRL_SSEC_ALARM;
            rtc.ssec_next += rtc.ssec_period * ((counts - rtc.ssec_next) / rtc.ssec_period + 1);
        }
        if (rtc.tod_armed && counts / RTC_HZ >= sim_rtc_block.ras.v) {
            ctrl |= MXC_F_RTC_CTRL_TOD_ALARM;
            rtc.tod_armed = false;
        }
    }
    sim_rtc_block.ctrl.v = ctrl;
}

static void rtc_live_read(void) {
    rtc_refresh();
    sim_irq_dispatch();
}

// The interrupt line: a level, high while an enabled flag is set.
static bool rtc_level(void) {
    rtc_refresh();
    uint32_t c = sim_rtc_block.ctrl.v;
    return ((c & MXC_F_RTC_CTRL_RDY_IE) && (c & MXC_F_RTC_CTRL_RDY)) ||
           ((c & MXC_F_RTC_CTRL_TOD_ALARM_IE) && (c & MXC_F_RTC_CTRL_TOD_ALARM)) ||
           ((c & MXC_F_RTC_CTRL_SSEC_ALARM_IE) && (c & MXC_F_RTC_CTRL_SSEC_ALARM));
}

static bool rtc_busy_now(void) {
    if (rtc.busy_every == 0) {
        return false;
    }
    return ++rtc.busy_calls % rtc.busy_every == 0;
}

void sim_rtc_set_busy_every(unsigned n) {
    rtc.busy_every = n;
    rtc.busy_calls = 0;
}

int64_t sim_rtc_next_alarm_ns(void) {
    if (!rtc.running) {
        return -1;
    }
    rtc_refresh();
    uint32_t c = sim_rtc_block.ctrl.v;
    uint64_t at = UINT64_MAX;
    if (c & MXC_F_RTC_CTRL_SSEC_ALARM_IE) {
        at = rtc.ssec_next;
    }
    if ((c & MXC_F_RTC_CTRL_TOD_ALARM_IE) && rtc.tod_armed) {
        uint64_t tod = (uint64_t)sim_rtc_block.ras.v * RTC_HZ;
        at = tod < at ? tod : at;
    }
    if (at == UINT64_MAX) {
        return -1;
    }
    // The first nanosecond at which the count reaches `at`.
    uint64_t delta = at - rtc.counts0;
    return rtc.t0_ns + (int64_t)((delta * 1000000000u + RTC_HZ - 1) / RTC_HZ);
}

static void rtc_set_counts(uint64_t counts) {
    rtc.counts0 = counts;
    rtc.t0_ns = sim_clock_now_ns();
    rtc.rdy_mark = counts;
}

int MXC_RTC_Init(uint32_t sec, uint16_t ssec) {
    rtc.running = false;
    sim_rtc_block.ctrl.v &= ~(MXC_F_RTC_CTRL_EN | RTC_FLAGS);
    rtc_set_counts((uint64_t)sec * RTC_HZ + (ssec % RTC_HZ));
    rtc.ssec_period = (uint64_t)1 << 32;
    rtc.ssec_next = rtc.counts0 + rtc.ssec_period;
    sim_irq_dispatch();
    return E_NO_ERROR;
}

int MXC_RTC_Start(void) {
    if (!rtc.running) {
        rtc_set_counts(rtc.counts0);
        rtc.running = true;
    }
    sim_rtc_block.ctrl.v |= MXC_F_RTC_CTRL_EN;
    sim_irq_dispatch();
    return E_NO_ERROR;
}

int MXC_RTC_Stop(void) {
    if (rtc.running) {
        rtc_refresh();
        rtc.counts0 = rtc_counts();
        rtc.running = false;
    }
    sim_rtc_block.ctrl.v &= ~MXC_F_RTC_CTRL_EN;
    sim_irq_dispatch();
    return E_NO_ERROR;
}

int MXC_RTC_GetTime(uint32_t *sec, uint32_t *subsec) {
    sim_irq_dispatch();
    if (rtc_busy_now()) {
        return E_BUSY;
    }
    rtc_refresh();
    if (sec != nullptr) {
        *sec = sim_rtc_block.sec.v;
    }
    if (subsec != nullptr) {
        *subsec = sim_rtc_block.ssec.v;
    }
    return E_NO_ERROR;
}

int MXC_RTC_DisableInt(uint32_t mask) {
    sim_rtc_block.ctrl.v &= ~(mask & (MXC_F_RTC_CTRL_TOD_ALARM_IE | MXC_F_RTC_CTRL_SSEC_ALARM_IE | MXC_F_RTC_CTRL_RDY_IE));
    return E_NO_ERROR;
}

int MXC_RTC_EnableInt(uint32_t mask) {
    sim_rtc_block.ctrl.v |= mask & (MXC_F_RTC_CTRL_TOD_ALARM_IE | MXC_F_RTC_CTRL_SSEC_ALARM_IE | MXC_F_RTC_CTRL_RDY_IE);
    sim_irq_dispatch();
    return E_NO_ERROR;
}

int MXC_RTC_SetSubsecondAlarm(uint32_t value) {
    // The alarm counter counts up from value and fires when it wraps to 0,
    // then reloads value.
    if (rtc_busy_now()) {
        return E_BUSY;
    }
    sim_rtc_block.rssa.v = value;
    rtc.ssec_period = (uint64_t)1 << 32;
    if (value != 0) {
        rtc.ssec_period -= value;
    }
    rtc.ssec_next = rtc_counts() + rtc.ssec_period;
    return E_NO_ERROR;
}

int MXC_RTC_SetTimeofdayAlarm(uint32_t sec) {
    sim_rtc_block.ras.v = sec;
    rtc.tod_armed = true;
    return E_NO_ERROR;
}

int MXC_RTC_GetFlags(void) {
    rtc_refresh();
    return (int)(sim_rtc_block.ctrl.v & RTC_FLAGS);
}

int MXC_RTC_ClearFlags(int flags) {
    sim_rtc_block.ctrl.v &= ~((uint32_t)flags & RTC_FLAGS);
    return E_NO_ERROR;
}

// ---- 32 kHz oscillator --------------------------------------------------------------------------------

static void gcr_refresh(void) {
    uint32_t v = sim_gcr_block.clkctrl.v & ~MXC_F_GCR_CLKCTRL_ERTCO_RDY;
    if (v & MXC_F_GCR_CLKCTRL_ERTCO_EN) {
        v |= MXC_F_GCR_CLKCTRL_ERTCO_RDY;  // ready as soon as it is enabled
    }
    sim_gcr_block.clkctrl.v = v;
}

// ---- GPIO pads -----------------------------------------------------------------------------------------

static uint8_t external[5][32];  // sim_pad_drive_t per pad

static unsigned port_of(const mxc_gpio_regs_t *regs) {
    return (unsigned)(regs - sim_gpio_blocks);
}

// Port 4's pads through the MCR: pad 0 bits 0-3, pad 1 bits 4-7.
static int p4_level(unsigned pad, bool *driven) {
    uint32_t ctrl = sim_mcr_block.gpio4_ctrl.v;
    unsigned shift = pad * 4;
    bool oe = (ctrl >> (shift + 1)) & 1;
    bool out = (ctrl >> shift) & 1;
    bool pull_disabled = (ctrl >> (shift + 2)) & 1;
    *driven = oe;
    if (oe) {
        return out;
    }
    switch (external[4][pad]) {
        case SIM_PAD_LOW: return 0;
        case SIM_PAD_HIGH: return 1;
        default: break;
    }
    if (!pull_disabled) {
        return out;  // the data-out bit picks the pull: up when set
    }
    return external[4][pad] == SIM_PAD_PULL_UP ? 1 : 0;
}

// Touch pads (ports 0-3): the pad's capacitance against an outside 1 MOhm
// pull-down. Released from a driven high, it reads high for as many input
// samples as its charge lasts (more when touched), then low. Outside the
// chip: a power-on keeps them.
struct touch_pad_t {
    bool present, touched;
    unsigned left;  // samples still high
    unsigned base, extra;
};
static touch_pad_t touch_pads[4][32];

static int gpio_level(unsigned port, unsigned pad, bool *driven);

// A change of function on mask: a touch pad let go of while driven high
// starts its discharge; one driven again holds no charge count.
static void touch_on_function(mxc_gpio_regs_t *g, mxc_gpio_func_t func, uint32_t mask) {
    unsigned port = (unsigned)(g - &sim_gpio_blocks[0]);
    if (port > 3) {
        return;
    }
    for (unsigned pad = 0; pad < 32; ++pad) {
        touch_pad_t *t = &touch_pads[port][pad];
        if (!t->present || !(mask & (1u << pad))) {
            continue;
        }
        bool driven;
        int level = gpio_level(port, pad, &driven);
        if (func == MXC_GPIO_FUNC_IN && driven && level) {
            t->left = t->base + (t->touched ? t->extra : 0);
        } else if (func != MXC_GPIO_FUNC_IN) {
            t->left = 0;
        }
    }
}

bool sim_touch_attach(unsigned port, unsigned pad, unsigned base, unsigned extra) {
    if (port > 3 || pad > 31) {
        return false;
    }
    touch_pads[port][pad] = touch_pad_t{true, false, 0, base, extra};
    return true;
}

bool sim_touch_set(unsigned port, unsigned pad, bool touched) {
    if (port > 3 || pad > 31 || !touch_pads[port][pad].present) {
        return false;
    }
    touch_pads[port][pad].touched = touched;
    return true;
}

static int gpio_level(unsigned port, unsigned pad, bool *driven) {
    if (port == 4) {
        return pad < 2 ? p4_level(pad, driven) : (*driven = false, 0);
    }
    const mxc_gpio_regs_t *g = &sim_gpio_blocks[port];
    uint32_t b = 1u << pad;
    bool gpio_func = (g->en0.v & b) && !(g->en1.v & b) && !(g->en2.v & b);
    *driven = gpio_func && (g->outen.v & b);
    if (*driven) {
        return (g->out.v & b) != 0;
    }
    if (external[port][pad] == SIM_PAD_FLOAT) {
        int w = sim_onewire_level(port, pad);
        if (w >= 0) {
            return w;
        }
    }
    if (touch_pads[port][pad].present && external[port][pad] == SIM_PAD_FLOAT) {
        return touch_pads[port][pad].left > 0;
    }
    switch (external[port][pad]) {
        case SIM_PAD_LOW: return 0;
        case SIM_PAD_HIGH: return 1;
        default: break;
    }
    bool up = (g->padctrl0.v & b) && !(g->padctrl1.v & b);
    bool down = !(g->padctrl0.v & b) && (g->padctrl1.v & b);
    if (up) {
        return 1;
    }
    if (down) {
        return 0;
    }
    return external[port][pad] == SIM_PAD_PULL_UP ? 1 : 0;
}

int sim_gpio_level(unsigned port, unsigned pad) {
    bool driven;
    return port < 5 && pad < 32 ? gpio_level(port, pad, &driven) : 0;
}

bool sim_gpio_driven(unsigned port, unsigned pad) {
    bool driven = false;
    if (port < 5 && pad < 32) {
        gpio_level(port, pad, &driven);
    }
    return driven;
}

void sim_gpio_set_external(unsigned port, unsigned pad, sim_pad_drive_t drive) {
    if (port < 5 && pad < 32) {
        external[port][pad] = (uint8_t)drive;
    }
}

sim_pad_drive_t sim_gpio_external(unsigned port, unsigned pad) {
    return port < 5 && pad < 32 ? (sim_pad_drive_t)external[port][pad] : SIM_PAD_FLOAT;
}

int sim_gpio_pull(unsigned port, unsigned pad) {
    if (port > 4 || pad > 31) {
        return 0;
    }
    if (port == 4) {
        uint32_t ctrl = sim_mcr_block.gpio4_ctrl.v;
        unsigned shift = (pad & 1) * 4;
        if (pad > 1 || (ctrl >> (shift + 2)) & 1) {
            return 0;
        }
        return (ctrl >> shift) & 1 ? 1 : -1;
    }
    const mxc_gpio_regs_t *g = &sim_gpio_blocks[port];
    bool p0 = (g->padctrl0.v >> pad) & 1;
    bool p1 = (g->padctrl1.v >> pad) & 1;
    return p0 && !p1 ? 1 : !p0 && p1 ? -1 : 0;
}

static uint32_t port_input(unsigned port) {
    sim_onewire_observe();
    uint32_t v = 0;
    for (unsigned pad = 0; pad < 32; ++pad) {
        bool driven;
        if (sim_gpio_blocks[port].inen.v & (1u << pad) && gpio_level(port, pad, &driven)) {
            v |= 1u << pad;
        }
        if (port < 4 && touch_pads[port][pad].left > 0 && !driven) {
            --touch_pads[port][pad].left;  // one sample of the discharge
        }
    }
    return v;
}

#define GPIO_REFRESH(n) \
    static void gpio##n##_refresh(void) { sim_gpio_blocks[n].in.v = port_input(n); }
GPIO_REFRESH(0)
GPIO_REFRESH(1)
GPIO_REFRESH(2)
GPIO_REFRESH(3)
GPIO_REFRESH(4)

static void mcr_refresh(void) {
    uint32_t v = sim_mcr_block.gpio4_ctrl.v & ~(MXC_F_MCR_GPIO4_CTRL_P40_IN | MXC_F_MCR_GPIO4_CTRL_P41_IN);
    bool driven;
    sim_mcr_block.gpio4_ctrl.v = v;
    if (p4_level(0, &driven)) {
        v |= MXC_F_MCR_GPIO4_CTRL_P40_IN;
    }
    if (p4_level(1, &driven)) {
        v |= MXC_F_MCR_GPIO4_CTRL_P41_IN;
    }
    sim_mcr_block.gpio4_ctrl.v = v;
    sim_irq_dispatch();
}

int MXC_GPIO_Init(uint32_t port_mask) {
    sim_irq_dispatch();
    return port_mask != 0 && port_mask < (1u << 5) ? E_NO_ERROR : E_BAD_PARAM;
}

int MXC_GPIO_RevA_SetAF(mxc_gpio_regs_t *port, mxc_gpio_func_t func, uint32_t mask) {
    if (port_of(port) >= 5) {
        return E_BAD_PARAM;
    }
    touch_on_function(port, func, mask);
    switch (func) {
        case MXC_GPIO_FUNC_IN:
            port->outen_clr = mask;
            port->en0_set = mask;
            port->en1_clr = mask;
            port->en2_clr = mask;
            break;
        case MXC_GPIO_FUNC_OUT:
            port->outen_set = mask;
            port->en0_set = mask;
            port->en1_clr = mask;
            port->en2_clr = mask;
            break;
        case MXC_GPIO_FUNC_ALT1:
            port->en0_clr = mask;
            port->en1_clr = mask;
            port->en2_clr = mask;
            break;
        case MXC_GPIO_FUNC_ALT2:
            port->en0_clr = mask;
            port->en1_set = mask;
            port->en2_clr = mask;
            break;
        case MXC_GPIO_FUNC_ALT3:
            port->en0_clr = mask;
            port->en1_clr = mask;
            port->en2_set = mask;
            break;
    }
    sim_onewire_observe();
    sim_irq_dispatch();
    return E_NO_ERROR;
}

int MXC_GPIO_SetVSSEL(mxc_gpio_regs_t *port, mxc_gpio_vssel_t vssel, uint32_t mask) {
    if (port_of(port) >= 5) {
        return E_BAD_PARAM;
    }
    if (vssel == MXC_GPIO_VSSEL_VDDIOH) {
        port->vssel |= mask;
    } else {
        port->vssel &= ~mask;
    }
    return E_NO_ERROR;
}

int MXC_GPIO_Config(const mxc_gpio_cfg_t *cfg) {
    if (cfg == nullptr || port_of(cfg->port) >= 5) {
        return E_NULL_PTR;
    }
    mxc_gpio_regs_t *g = cfg->port;
    MXC_GPIO_RevA_SetAF(g, cfg->func, cfg->mask);
    g->inen |= cfg->mask;
    switch (cfg->pad) {
        case MXC_GPIO_PAD_NONE:
            g->padctrl0 &= ~cfg->mask;
            g->padctrl1 &= ~cfg->mask;
            break;
        case MXC_GPIO_PAD_PULL_UP:
        case MXC_GPIO_PAD_WEAK_PULL_UP:
            g->padctrl0 |= cfg->mask;
            g->padctrl1 &= ~cfg->mask;
            break;
        case MXC_GPIO_PAD_PULL_DOWN:
        case MXC_GPIO_PAD_WEAK_PULL_DOWN:
            g->padctrl0 &= ~cfg->mask;
            g->padctrl1 |= cfg->mask;
            break;
    }
    return MXC_GPIO_SetVSSEL(g, cfg->vssel, cfg->mask);
}

// Port 4's pads are the MCR's: its data-out bits (pad 0: bit 0, pad 1:
// bit 4) and input bits (bit 3, bit 7) stand for the block's out and in.
static bool is_port4(const mxc_gpio_regs_t *port) {
    return port == &sim_gpio_blocks[4];
}

static uint32_t p4_bits(uint32_t mask, uint32_t pad0_bit) {
    return ((mask & 1u) ? pad0_bit : 0) | ((mask & 2u) ? pad0_bit << 4 : 0);
}

static uint32_t p4_mask(uint32_t ctrl, uint32_t pad0_bit) {
    return ((ctrl & pad0_bit) ? 1u : 0) | ((ctrl & (pad0_bit << 4)) ? 2u : 0);
}

void MXC_GPIO_OutSet(mxc_gpio_regs_t *port, uint32_t mask) {
    if (is_port4(port)) {
        sim_mcr_block.gpio4_ctrl.v |= p4_bits(mask, MXC_F_MCR_GPIO4_CTRL_P40_DO);
    } else {
        port->out |= mask;
    }
    sim_irq_dispatch();
}

void MXC_GPIO_OutClr(mxc_gpio_regs_t *port, uint32_t mask) {
    if (is_port4(port)) {
        sim_mcr_block.gpio4_ctrl.v &= ~p4_bits(mask, MXC_F_MCR_GPIO4_CTRL_P40_DO);
    } else {
        port->out &= ~mask;
    }
    sim_irq_dispatch();
}

uint32_t MXC_GPIO_OutGet(mxc_gpio_regs_t *port, uint32_t mask) {
    if (is_port4(port)) {
        return p4_mask(sim_mcr_block.gpio4_ctrl.v, MXC_F_MCR_GPIO4_CTRL_P40_DO) & mask;
    }
    return port->out.v & mask;
}

uint32_t MXC_GPIO_InGet(mxc_gpio_regs_t *port, uint32_t mask) {
    if (is_port4(port)) {
        return p4_mask((uint32_t)sim_mcr_block.gpio4_ctrl, MXC_F_MCR_GPIO4_CTRL_P40_IN) & mask;
    }
    return (uint32_t)port->in & mask;
}

// ---- TRNG, serial number, delays -----------------------------------------------------------------------

static bool trng_seeded;
static uint64_t trng_state;
static uint8_t uid[12] = {0x4b, 0x56, 0x52, 0x4e, 0x00, 0x01, 0x32, 0x69, 0x00, 0x00, 0x00, 0x01};

void sim_trng_seed(uint64_t seed) {
    trng_seeded = true;
    trng_state = seed;
}

void sim_trng_unseed(void) {
    trng_seeded = false;
}

static uint64_t splitmix64(void) {
    uint64_t z = (trng_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int MXC_TRNG_Init(void) {
    return E_NO_ERROR;
}

void MXC_TRNG_Handler(void) {
}

int MXC_TRNG_Random(uint8_t *data, uint32_t len) {
    if (data == nullptr && len > 0) {
        return E_NULL_PTR;
    }
    if (trng_seeded) {
        for (uint32_t i = 0; i < len; ++i) {
            data[i] = (uint8_t)splitmix64();
        }
        return E_NO_ERROR;
    }
    uint32_t got = 0;
    while (got < len) {
        ssize_t n = getrandom(data + got, len - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return E_UNKNOWN;
        }
        got += (uint32_t)n;
    }
    return E_NO_ERROR;
}

void sim_set_uid(const uint8_t new_uid[12]) {
    memcpy(uid, new_uid, sizeof(uid));
}

int MXC_SYS_GetUSN(uint8_t *usn, uint8_t *checksum) {
    if (usn == nullptr) {
        return E_NULL_PTR;
    }
    memcpy(usn, uid, sizeof(uid));
    if (checksum != nullptr) {
        checksum[0] = 0;
    }
    return E_NO_ERROR;
}

void MXC_Delay(uint32_t us) {
    // Time moves on without sleeping; interrupts that fall due are taken.
    sim_onewire_observe();
    sim_clock_advance_ns((int64_t)us * 1000);
    sim_irq_dispatch();
}

void MXC_DelayHandler(void) {
}

// ---- Flash ---------------------------------------------------------------------------------------------

#define FLASH_PAGES (MXC_FLASH_MEM_SIZE / MXC_FLASH_PAGE_SIZE)
static int flash_fd = -1;
static uint32_t erase_counts[FLASH_PAGES];
static sim_flash_fault_t flash_fault;
static sim_power_cut_fn_t power_cut_handler;
static uint8_t page_scratch[MXC_FLASH_PAGE_SIZE];

static bool write_all(int fd, const uint8_t *buf, size_t len, off_t at) {
    while (len > 0) {
        ssize_t n = pwrite(fd, buf, len, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        buf += n;
        len -= (size_t)n;
        at += n;
    }
    return true;
}

bool sim_flash_open(const char *path) {
    sim_flash_close();
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0) {
        close(fd);
        return false;
    }
    // A new or short file is completed with erased pages.
    memset(page_scratch, 0xFF, sizeof(page_scratch));
    for (off_t at = size; at < (off_t)MXC_FLASH_MEM_SIZE;) {
        size_t n = MXC_FLASH_PAGE_SIZE - (size_t)(at % MXC_FLASH_PAGE_SIZE);
        if (!write_all(fd, page_scratch, n, at)) {
            int e = errno;
            close(fd);
            errno = e;
            return false;
        }
        at += (off_t)n;
    }
    flash_fd = fd;
    memset(erase_counts, 0, sizeof(erase_counts));
    return true;
}

void sim_flash_close(void) {
    if (flash_fd >= 0) {
        close(flash_fd);
        flash_fd = -1;
    }
}

void sim_flash_inject(sim_flash_fault_t fault) {
    flash_fault = fault;
}

sim_flash_fault_t sim_flash_pending_fault(void) {
    return flash_fault;
}

uint32_t sim_flash_erase_count(uint32_t page) {
    return page < FLASH_PAGES ? erase_counts[page] : 0;
}

void sim_flash_set_power_cut_handler(sim_power_cut_fn_t fn) {
    power_cut_handler = fn;
}

static bool flash_range_ok(uint32_t address, uint32_t length) {
    return address >= MXC_FLASH_MEM_BASE && length <= MXC_FLASH_MEM_SIZE &&
           address - MXC_FLASH_MEM_BASE <= MXC_FLASH_MEM_SIZE - length;
}

int MXC_FLC_PageErase(uint32_t address) {
    if (flash_fd < 0 || !flash_range_ok(address, 1)) {
        return E_BAD_PARAM;
    }
    if (flash_fault == SIM_FLASH_FAULT_ERASE) {
        flash_fault = SIM_FLASH_FAULT_NONE;
        return E_BAD_STATE;
    }
    uint32_t page = (address - MXC_FLASH_MEM_BASE) / MXC_FLASH_PAGE_SIZE;
    memset(page_scratch, 0xFF, sizeof(page_scratch));
    if (!write_all(flash_fd, page_scratch, MXC_FLASH_PAGE_SIZE, (off_t)page * MXC_FLASH_PAGE_SIZE)) {
        return E_UNKNOWN;
    }
    ++erase_counts[page];
    if (flash_fault == SIM_FLASH_FAULT_POWER_CUT) {
        flash_fault = SIM_FLASH_FAULT_NONE;
        if (power_cut_handler != nullptr) {
            power_cut_handler();
        }
    }
    return E_NO_ERROR;
}

int MXC_FLC_Write(uint32_t address, uint32_t length, const uint8_t *buffer) {
    if (flash_fd < 0 || !flash_range_ok(address, length) || (buffer == nullptr && length > 0)) {
        return E_BAD_PARAM;
    }
    if (flash_fault == SIM_FLASH_FAULT_PROGRAM) {
        flash_fault = SIM_FLASH_FAULT_NONE;
        return E_BAD_STATE;
    }
    off_t at = (off_t)(address - MXC_FLASH_MEM_BASE);
    // Programming only clears bits: a 1 over a programmed 0 is refused, and
    // nothing of the request is written.
    for (uint32_t done = 0; done < length;) {
        uint32_t n = length - done < MXC_FLASH_PAGE_SIZE ? length - done : MXC_FLASH_PAGE_SIZE;
        if (pread(flash_fd, page_scratch, n, at + done) != (ssize_t)n) {
            return E_UNKNOWN;
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (buffer[done + i] & ~page_scratch[i]) {
                return E_BAD_STATE;
            }
        }
        done += n;
    }
    return write_all(flash_fd, buffer, length, at) ? E_NO_ERROR : E_UNKNOWN;
}

void MXC_FLC_Read(uint32_t address, void *buffer, uint32_t length) {
    if (flash_fd < 0 || !flash_range_ok(address, length)) {
        memset(buffer, 0xFF, length);
        return;
    }
    ssize_t n = pread(flash_fd, buffer, length, (off_t)(address - MXC_FLASH_MEM_BASE));
    if (n < (ssize_t)length) {
        memset((uint8_t *)buffer + (n > 0 ? n : 0), 0xFF, length - (size_t)(n > 0 ? n : 0));
    }
}

void MXC_ICC_Enable(mxc_icc_regs_t *icc) {
    icc->ctrl = 1;
}

void MXC_ICC_Disable(mxc_icc_regs_t *icc) {
    icc->ctrl = 0;
}

void MXC_ICC_Flush(mxc_icc_regs_t *icc) {
    (void)icc;
}

// ---- Power-on and reset -------------------------------------------------------------------------------------

void sim_chip_power_on(void) {
    static const sim_refresh_fn_t gpio_refresh[5] = {gpio0_refresh, gpio1_refresh, gpio2_refresh, gpio3_refresh,
                                                     gpio4_refresh};
    for (unsigned p = 0; p < 5; ++p) {
        mxc_gpio_regs_t *g = &sim_gpio_blocks[p];
        memset(g, 0, sizeof(*g));
        g->en0 = 0xFFFFFFFFu;  // GPIO function, input, no pull
        g->inen = 0xFFFFFFFFu;
        g->in.refresh = gpio_refresh[p];
    }
    memset(external, 0, sizeof(external));
    sim_mcr_block.gpio4_ctrl.v = MXC_F_MCR_GPIO4_CTRL_P40_PE | MXC_F_MCR_GPIO4_CTRL_P41_PE;
    sim_mcr_block.gpio4_ctrl.refresh = mcr_refresh;
    sim_mcr_block.outen = 0;
    sim_gcr_block.clkctrl.v = 0;
    sim_gcr_block.clkctrl.refresh = gcr_refresh;
    memset(&sim_rtc_block, 0, sizeof(sim_rtc_block));
    sim_rtc_block.sec.refresh = rtc_live_read;
    sim_rtc_block.ssec.refresh = rtc_live_read;
    sim_rtc_block.ctrl.refresh = rtc_live_read;
    unsigned busy_every = rtc.busy_every;
    memset(&rtc, 0, sizeof(rtc));
    rtc.busy_every = busy_every;
    rtc.ssec_period = (uint64_t)1 << 32;
    rtc.ssec_next = rtc.ssec_period;
    sim_flc_block.ctrl = MXC_S_FLC_CTRL_UNLOCK_LOCKED;
    sim_i2c_power_on();
    sim_spi_power_on();
    sim_scb_block.ICSR = 0;
    sim_scb_block.AIRCR = 0;
    memset(&sim_systick_block, 0, sizeof(sim_systick_block));
    memset(vectors, 0, sizeof(vectors));
    memset(priorities, 0, sizeof(priorities));
    enabled_mask = 0;
    __atomic_store_n(&pending_mask, 0, __ATOMIC_SEQ_CST);
    primask_depth = 0;
    in_handler = false;
    storms = 0;
    flash_fault = SIM_FLASH_FAULT_NONE;
}
