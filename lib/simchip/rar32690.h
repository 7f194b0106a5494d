// The RAR32690 as the firmware sees it: the vendor driver calls and register
// blocks the port uses, with the core registers (NVIC, SysTick, PRIMASK,
// reset control). On the PC they are served by the simulated chip; a board
// build links the vendor's drivers behind the same names.
//
// Register fields are small proxy types: assigning to a write-1-to-set or
// write-1-to-clear field changes its target register, and reading a live
// field asks the simulation for the current value, so register state and
// driver calls stay coherent.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---- Driver results ---------------------------------------------------------------------
#define E_NO_ERROR (0)
#define E_NULL_PTR (-1)
#define E_BAD_PARAM (-3)
#define E_BAD_STATE (-5)
#define E_BUSY (-6)
#define E_UNKNOWN (-9)
#define E_COMM_ERR (-11)
#define E_TIME_OUT (-12)

// ---- Registers ----------------------------------------------------------------------------

// A plain read/write register.
struct sim_reg_t {
    uint32_t v;
    operator uint32_t() const { return v; }
    sim_reg_t &operator=(uint32_t x) { v = x; return *this; }
    sim_reg_t &operator|=(uint32_t x) { v |= x; return *this; }
    sim_reg_t &operator&=(uint32_t x) { v &= x; return *this; }
};

// Write-1-to-set / write-1-to-clear companions of the register `Back` bytes
// before them in the same block. They read as 0.
template <int Back>
struct sim_w1s_t {
    uint32_t unused;
    operator uint32_t() const { return 0; }
    void operator=(uint32_t x) { ((sim_reg_t *)((char *)this - Back))->v |= x; }
};
template <int Back>
struct sim_w1c_t {
    uint32_t unused;
    operator uint32_t() const { return 0; }
    void operator=(uint32_t x) { ((sim_reg_t *)((char *)this - Back))->v &= ~x; }
};

// A register whose reads first let the simulation bring it up to date (status
// bits the hardware changes by itself). Reads are interrupt points.
typedef void (*sim_refresh_fn_t)(void);
struct sim_live_reg_t {
    uint32_t v;
    sim_refresh_fn_t refresh;
    operator uint32_t() {
        if (refresh != nullptr) {
            refresh();
        }
        return v;
    }
    sim_live_reg_t &operator=(uint32_t x) { v = x; return *this; }
    sim_live_reg_t &operator|=(uint32_t x) { v |= x; return *this; }
    sim_live_reg_t &operator&=(uint32_t x) { v &= x; return *this; }
};

// GPIO port block (ports 0-3; port 4's pads are switched through the MCR).
typedef struct {
    sim_reg_t en0;
    sim_w1s_t<4> en0_set;
    sim_w1c_t<8> en0_clr;
    sim_reg_t outen;
    sim_w1s_t<4> outen_set;
    sim_w1c_t<8> outen_clr;
    sim_reg_t out;
    sim_w1s_t<4> out_set;
    sim_w1c_t<8> out_clr;
    sim_live_reg_t in;
    sim_reg_t inen;
    sim_reg_t inten;
    sim_reg_t padctrl0;
    sim_reg_t padctrl1;
    sim_reg_t en1;
    sim_w1s_t<4> en1_set;
    sim_w1c_t<8> en1_clr;
    sim_reg_t en2;
    sim_w1s_t<4> en2_set;
    sim_w1c_t<8> en2_clr;
    sim_reg_t ps;
    sim_reg_t vssel;
} mxc_gpio_regs_t;

// The MCR block: port 4's pad control and alternate-function enables.
typedef struct {
    sim_live_reg_t gpio4_ctrl;
    sim_reg_t outen;
} mxc_mcr_regs_t;

#define MXC_F_MCR_GPIO4_CTRL_P40_DO (1u << 0)
#define MXC_F_MCR_GPIO4_CTRL_P40_OE (1u << 1)
#define MXC_F_MCR_GPIO4_CTRL_P40_PE (1u << 2)
#define MXC_F_MCR_GPIO4_CTRL_P40_IN (1u << 3)
#define MXC_F_MCR_GPIO4_CTRL_P41_DO (1u << 4)
#define MXC_F_MCR_GPIO4_CTRL_P41_OE (1u << 5)
#define MXC_F_MCR_GPIO4_CTRL_P41_PE (1u << 6)
#define MXC_F_MCR_GPIO4_CTRL_P41_IN (1u << 7)
#define MXC_F_MCR_OUTEN_GPIO4_AFEN_MASK (0x3u)

// Global control: the 32 kHz oscillator.
typedef struct {
    sim_live_reg_t clkctrl;
} mxc_gcr_regs_t;
#define MXC_F_GCR_CLKCTRL_ERTCO_EN (1u << 17)
#define MXC_F_GCR_CLKCTRL_ERTCO_RDY (1u << 25)

// Real-time counter: seconds, sub-seconds (4096 per second), control with
// flags and interrupt enables.
typedef struct {
    sim_live_reg_t sec;
    sim_live_reg_t ssec;
    sim_reg_t ras;
    sim_reg_t rssa;
    sim_live_reg_t ctrl;
} mxc_rtc_regs_t;
#define MXC_F_RTC_CTRL_EN (1u << 0)
#define MXC_F_RTC_CTRL_TOD_ALARM_IE (1u << 1)
#define MXC_F_RTC_CTRL_SSEC_ALARM_IE (1u << 2)
#define MXC_F_RTC_CTRL_BUSY (1u << 3)
#define MXC_F_RTC_CTRL_RDY (1u << 4)
#define MXC_F_RTC_CTRL_RDY_IE (1u << 5)
#define MXC_F_RTC_CTRL_TOD_ALARM (1u << 6)
#define MXC_F_RTC_CTRL_SSEC_ALARM (1u << 7)
#define MXC_RTC_INT_EN_LONG MXC_F_RTC_CTRL_TOD_ALARM_IE
#define MXC_RTC_INT_EN_SHORT MXC_F_RTC_CTRL_SSEC_ALARM_IE
#define MXC_RTC_INT_EN_READY MXC_F_RTC_CTRL_RDY_IE
#define MXC_RTC_INT_FL_LONG MXC_F_RTC_CTRL_TOD_ALARM
#define MXC_RTC_INT_FL_SHORT MXC_F_RTC_CTRL_SSEC_ALARM
#define MXC_RTC_INT_FL_READY MXC_F_RTC_CTRL_RDY

// Flash controller (FLC0): its control register's lock field.
typedef struct {
    sim_reg_t ctrl;
} mxc_flc_regs_t;
#define MXC_F_FLC_CTRL_UNLOCK (0xFu << 28)
#define MXC_S_FLC_CTRL_UNLOCK_LOCKED (0x3u << 28)

// Cortex-M core: interrupt control (active exception), reset control.
typedef struct {
    sim_reg_t ICSR;
    sim_reg_t AIRCR;
} SCB_Type;
#define SCB_ICSR_VECTACTIVE_Msk (0x1FFu)
#define SCB_AIRCR_VECTKEY_Pos (16)
#define SCB_AIRCR_PRIGROUP_Msk (0x700u)
#define SCB_AIRCR_SYSRESETREQ_Msk (1u << 2)

typedef struct {
    sim_reg_t CTRL;
    sim_reg_t LOAD;
    sim_reg_t VAL;
} SysTick_Type;
#define SysTick_CTRL_ENABLE_Msk (1u << 0)
#define SysTick_CTRL_TICKINT_Msk (1u << 1)
#define SysTick_CTRL_CLKSOURCE_Msk (1u << 2)
#define SysTick_LOAD_RELOAD_Msk (0xFFFFFFu)

extern mxc_gpio_regs_t sim_gpio_blocks[5];
extern mxc_mcr_regs_t sim_mcr_block;
extern mxc_gcr_regs_t sim_gcr_block;
extern mxc_rtc_regs_t sim_rtc_block;
extern mxc_flc_regs_t sim_flc_block;
extern SCB_Type sim_scb_block;
extern SysTick_Type sim_systick_block;

#define MXC_GPIO0 (&sim_gpio_blocks[0])
#define MXC_GPIO1 (&sim_gpio_blocks[1])
#define MXC_GPIO2 (&sim_gpio_blocks[2])
#define MXC_GPIO3 (&sim_gpio_blocks[3])
#define MXC_GPIO4 (&sim_gpio_blocks[4])
#define MXC_MCR (&sim_mcr_block)
#define MXC_GCR (&sim_gcr_block)
#define MXC_RTC (&sim_rtc_block)
#define MXC_FLC0 (&sim_flc_block)
#define SCB (&sim_scb_block)
#define SysTick (&sim_systick_block)

// ---- Core: interrupts ------------------------------------------------------------------------

typedef enum {
    SysTick_IRQn = -1,
    GPIO0_IRQn = 0,
    USB_IRQn = 2,
    RTC_IRQn = 3,
    TRNG_IRQn = 4,
    UART0_IRQn = 5,
    SIM_IRQ_COUNT = 16,
} IRQn_Type;

typedef void (*sim_isr_t)(void);

extern uint32_t SystemCoreClock;

void NVIC_SetRAM(void);
void NVIC_SetVector(IRQn_Type irq, sim_isr_t handler);
void NVIC_EnableIRQ(IRQn_Type irq);
void NVIC_DisableIRQ(IRQn_Type irq);
void NVIC_SetPriority(IRQn_Type irq, uint32_t priority);
uint32_t SysTick_Config(uint32_t ticks);

// PRIMASK: a nesting count shared with the critical sections; interrupts
// are taken when it is 0. Unmasking is an interrupt point.
void __disable_irq(void);
void __enable_irq(void);
uint32_t __get_PRIMASK(void);
// Clears the mask entirely (whatever its depth).
void __set_PRIMASK(uint32_t value);
void __DSB(void);
void __DMB(void);
void __ISB(void);
void __WFI(void);
void MXC_SYS_Crit_Enter(void);
void MXC_SYS_Crit_Exit(void);

// ---- Drivers ------------------------------------------------------------------------------------

// GPIO.
typedef enum {
    MXC_GPIO_FUNC_IN,
    MXC_GPIO_FUNC_OUT,
    MXC_GPIO_FUNC_ALT1,
    MXC_GPIO_FUNC_ALT2,
    MXC_GPIO_FUNC_ALT3,
} mxc_gpio_func_t;
typedef enum {
    MXC_GPIO_PAD_NONE,
    MXC_GPIO_PAD_PULL_UP,
    MXC_GPIO_PAD_PULL_DOWN,
    MXC_GPIO_PAD_WEAK_PULL_UP,
    MXC_GPIO_PAD_WEAK_PULL_DOWN,
} mxc_gpio_pad_t;
typedef enum {
    MXC_GPIO_VSSEL_VDDIO = 0,
    MXC_GPIO_VSSEL_VDDIOH = 1,
} mxc_gpio_vssel_t;
typedef enum {
    MXC_GPIO_DRVSTR_0,
    MXC_GPIO_DRVSTR_1,
    MXC_GPIO_DRVSTR_2,
    MXC_GPIO_DRVSTR_3,
} mxc_gpio_drvstr_t;
typedef struct {
    mxc_gpio_regs_t *port;
    uint32_t mask;
    mxc_gpio_func_t func;
    mxc_gpio_pad_t pad;
    mxc_gpio_vssel_t vssel;
    mxc_gpio_drvstr_t drvstr;
} mxc_gpio_cfg_t;

int MXC_GPIO_Init(uint32_t port_mask);
int MXC_GPIO_Config(const mxc_gpio_cfg_t *cfg);
int MXC_GPIO_RevA_SetAF(mxc_gpio_regs_t *port, mxc_gpio_func_t func, uint32_t mask);
void MXC_GPIO_OutSet(mxc_gpio_regs_t *port, uint32_t mask);
void MXC_GPIO_OutClr(mxc_gpio_regs_t *port, uint32_t mask);
uint32_t MXC_GPIO_OutGet(mxc_gpio_regs_t *port, uint32_t mask);
uint32_t MXC_GPIO_InGet(mxc_gpio_regs_t *port, uint32_t mask);
int MXC_GPIO_SetVSSEL(mxc_gpio_regs_t *port, mxc_gpio_vssel_t vssel, uint32_t mask);

// Real-time counter.
int MXC_RTC_Init(uint32_t sec, uint16_t ssec);
int MXC_RTC_Start(void);
int MXC_RTC_Stop(void);
int MXC_RTC_GetTime(uint32_t *sec, uint32_t *subsec);
int MXC_RTC_DisableInt(uint32_t mask);
int MXC_RTC_EnableInt(uint32_t mask);
int MXC_RTC_SetSubsecondAlarm(uint32_t value);
int MXC_RTC_SetTimeofdayAlarm(uint32_t sec);
int MXC_RTC_GetFlags(void);
int MXC_RTC_ClearFlags(int flags);

// Random numbers, serial number, delays.
int MXC_TRNG_Init(void);
void MXC_TRNG_Handler(void);
int MXC_TRNG_Random(uint8_t *data, uint32_t len);
int MXC_SYS_GetUSN(uint8_t *usn, uint8_t *checksum);
void MXC_Delay(uint32_t us);
void MXC_DelayHandler(void);

// Flash: 3 MB of 16 KB pages from MXC_FLASH_MEM_BASE.
#define MXC_FLASH_MEM_BASE (0x10000000u)
#define MXC_FLASH_MEM_SIZE (0x00300000u)
#define MXC_FLASH_PAGE_SIZE (0x00004000u)
int MXC_FLC_PageErase(uint32_t address);
int MXC_FLC_Write(uint32_t address, uint32_t length, const uint8_t *buffer);
void MXC_FLC_Read(uint32_t address, void *buffer, uint32_t length);

// Instruction caches.
typedef struct {
    sim_reg_t ctrl;
} mxc_icc_regs_t;
extern mxc_icc_regs_t sim_icc_blocks[2];
#define MXC_ICC0 (&sim_icc_blocks[0])
#define MXC_ICC1 (&sim_icc_blocks[1])
void MXC_ICC_Enable(mxc_icc_regs_t *icc);
void MXC_ICC_Disable(mxc_icc_regs_t *icc);
void MXC_ICC_Flush(mxc_icc_regs_t *icc);

// ---- I2C controllers ----------------------------------------------------------------------
// Three instances. The FIFO register takes the address byte of a probe;
// status and the flags are live (the bus moves on the simulator's clock).
typedef struct {
    sim_reg_t ctrl;
    sim_live_reg_t status;
    sim_live_reg_t intfl0;
    sim_reg_t intfl1;
    sim_reg_t fifo;
    sim_reg_t timeout;  // clock-stretch limit in microseconds (0: none)
} mxc_i2c_regs_t;
#define MXC_F_I2C_CTRL_EN (1u << 0)
#define MXC_F_I2C_CTRL_MST_MODE (1u << 1)
#define MXC_F_I2C_STATUS_BUSY (1u << 0)
#define MXC_F_I2C_INTFL0_DONE (1u << 0)
#define MXC_F_I2C_INTFL0_ADDR_ACK (1u << 7)
#define MXC_F_I2C_INTFL0_ADDR_NACK_ERR (1u << 10)
#define MXC_F_I2C_INTFL0_DATA_ERR (1u << 11)
#define MXC_F_I2C_INTFL0_TO_ERR (1u << 9)
#define MXC_I2C_INSTANCES (3)
extern mxc_i2c_regs_t sim_i2c_blocks[MXC_I2C_INSTANCES];
#define MXC_I2C0 (&sim_i2c_blocks[0])
#define MXC_I2C1 (&sim_i2c_blocks[1])
#define MXC_I2C2 (&sim_i2c_blocks[2])
#define MXC_I2C_GET_IDX(p) ((int)((p) - &sim_i2c_blocks[0]))

typedef struct _i2c_req_t mxc_i2c_req_t;
typedef void (*mxc_i2c_complete_cb_t)(mxc_i2c_req_t *req, int result);
struct _i2c_req_t {
    mxc_i2c_regs_t *i2c;
    unsigned int addr;  // 7-bit
    unsigned char *tx_buf;
    unsigned int tx_len;
    unsigned char *rx_buf;
    unsigned int rx_len;
    int restart;
    mxc_i2c_complete_cb_t callback;
};
typedef mxc_i2c_req_t i2c_req_t;

int MXC_I2C_Init(mxc_i2c_regs_t *i2c, int masterMode, unsigned int slaveAddr);
int MXC_I2C_Shutdown(mxc_i2c_regs_t *i2c);
int MXC_I2C_SetFrequency(mxc_i2c_regs_t *i2c, unsigned int hz);
unsigned int MXC_I2C_GetFrequency(mxc_i2c_regs_t *i2c);
void MXC_I2C_SetTimeout(mxc_i2c_regs_t *i2c, unsigned int us);
void MXC_I2C_ClearFlags(mxc_i2c_regs_t *i2c, unsigned int flags0, unsigned int flags1);
void MXC_I2C_ClearRXFIFO(mxc_i2c_regs_t *i2c);
void MXC_I2C_ClearTXFIFO(mxc_i2c_regs_t *i2c);
int MXC_I2C_Start(mxc_i2c_regs_t *i2c);
int MXC_I2C_Stop(mxc_i2c_regs_t *i2c);
// A blocking write-then-read in one transaction: 0, E_COMM_ERR on a NACK,
// E_TIME_OUT when a device stretches the clock past the timeout.
int MXC_I2C_MasterTransaction(mxc_i2c_req_t *req);

// ---- SPI controllers ----------------------------------------------------------------------
// Five instances, clocked from the 60 MHz peripheral clock through a
// divider: the bus clock is 60 MHz / (2 x d), d = 1..65535.
typedef struct {
    sim_reg_t ctrl0;
    sim_reg_t ctrl2;  // frame size
    sim_reg_t clkctrl;  // the divider d
    sim_live_reg_t stat;
} mxc_spi_regs_t;
#define MXC_F_SPI_CTRL0_EN (1u << 0)
#define MXC_F_SPI_CTRL0_MST_MODE (1u << 1)
#define MXC_F_SPI_STAT_BUSY (1u << 0)
#define MXC_SPI_INSTANCES (5)
#define MXC_SPI_PERIPH_CLOCK (60000000u)
extern mxc_spi_regs_t sim_spi_blocks[MXC_SPI_INSTANCES];
#define MXC_SPI0 (&sim_spi_blocks[0])
#define MXC_SPI1 (&sim_spi_blocks[1])
#define MXC_SPI2 (&sim_spi_blocks[2])
#define MXC_SPI3 (&sim_spi_blocks[3])
#define MXC_SPI4 (&sim_spi_blocks[4])
#define MXC_SPI_GET_IDX(p) ((int)((p) - &sim_spi_blocks[0]))

typedef enum { MXC_SPI_TYPE_TARGET = 0, MXC_SPI_TYPE_MASTER = 1 } mxc_spi_type_t;
typedef enum { MXC_SPI_INTERFACE_STANDARD = 0 } mxc_spi_interface_t;
typedef enum { MXC_SPI_CLKMODE_0, MXC_SPI_CLKMODE_1, MXC_SPI_CLKMODE_2, MXC_SPI_CLKMODE_3 } mxc_spi_clkmode_t;
typedef struct {
    bool clock, ss0, ss1, ss2, miso, mosi, sdio2, sdio3;
} mxc_spi_pins_t;
typedef struct _mxc_spi_req_t mxc_spi_req_t;
typedef void (*spi_complete_cb_t)(void *req, int result);
struct _mxc_spi_req_t {
    mxc_spi_regs_t *spi;
    int ssIdx;
    int ssDeassert;
    uint8_t *txData;
    uint8_t *rxData;
    uint32_t txLen;  // in frames: one byte each up to 8 bits, two bytes (little-endian) up to 16
    uint32_t rxLen;
    uint32_t txCnt;
    uint32_t rxCnt;
    spi_complete_cb_t completeCB;
    uint16_t txDummyValue;
};

int MXC_SPI_Init(mxc_spi_regs_t *spi, mxc_spi_type_t controller_target, mxc_spi_interface_t if_mode, int numTargets,
                 uint8_t ts_active_pol_mask, uint32_t freq, mxc_spi_pins_t pins);
int MXC_SPI_Shutdown(mxc_spi_regs_t *spi);
// Rounds to the nearest divider at or below the request's (so the clock
// may come out above the request); refuses what the divider cannot reach.
int MXC_SPI_SetFrequency(mxc_spi_regs_t *spi, unsigned int hz);
unsigned int MXC_SPI_GetFrequency(mxc_spi_regs_t *spi);
int MXC_SPI_SetDataSize(mxc_spi_regs_t *spi, int dataSize);
int MXC_SPI_SetMode(mxc_spi_regs_t *spi, mxc_spi_clkmode_t spiMode);
// Full duplex: frames sent are txData's (or txDummyValue past txLen),
// received frames go to rxData (up to rxLen); max(txLen, rxLen) frames.
int MXC_SPI_MasterTransaction(mxc_spi_req_t *req);
