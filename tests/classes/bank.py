# A small bank and inventory simulation: inheritance chains with super() in
# __init__ and in ordinary methods, classmethod constructors, staticmethods,
# properties with setters and deleters, class attributes shared by every
# instance versus instance attributes that shadow them.


class InsufficientFunds(Exception):
    def __init__(self, account, amount):
        super().__init__("insufficient funds")
        self.account = account
        self.amount = amount


class Account:
    bank_name = "Korvane Savings"
    next_number = 1000
    fee = 0
    registry = []

    def __init__(self, owner, balance=0):
        self.owner = owner
        self._balance = balance
        self.number = Account.next_number
        Account.next_number += 1
        self.history = []
        Account.registry.append(self)

    @classmethod
    def from_record(cls, record):
        owner, balance = record.split(":")
        return cls(owner.strip(), int(balance))

    @classmethod
    def count(cls):
        return sum(1 for a in Account.registry if isinstance(a, cls))

    @staticmethod
    def valid_amount(amount):
        return isinstance(amount, int) and amount > 0

    @property
    def balance(self):
        return self._balance

    @balance.setter
    def balance(self, value):
        if value < 0:
            raise ValueError("negative balance")
        self._balance = value

    @balance.deleter
    def balance(self):
        self.history.append(("closed", self._balance))
        self._balance = 0

    def deposit(self, amount):
        if not Account.valid_amount(amount):
            raise ValueError("bad amount")
        self._balance += amount
        self.history.append(("deposit", amount))
        return self._balance

    def withdraw(self, amount):
        total = amount + self.fee
        if total > self._balance:
            raise InsufficientFunds(self, amount)
        self._balance -= total
        self.history.append(("withdraw", amount))
        return self._balance

    def kind(self):
        return "account"

    def describe(self):
        return "%s #%d %s: %d" % (self.kind(), self.number, self.owner, self._balance)

    def __repr__(self):
        return "<%s %s>" % (type(self).__name__, self.owner)


class Savings(Account):
    rate_percent = 2

    def __init__(self, owner, balance=0, rate=None):
        super().__init__(owner, balance)
        if rate is not None:
            self.rate_percent = rate  # instance attribute shadows the class one

    def kind(self):
        return "savings"

    def add_interest(self):
        interest = self._balance * self.rate_percent // 100
        return self.deposit(interest) if interest else self._balance

    def describe(self):
        return super().describe() + " @%d%%" % self.rate_percent


class Checking(Account):
    fee = 1

    def __init__(self, owner, balance=0, overdraft=0):
        super().__init__(owner, balance)
        self.overdraft = overdraft

    def kind(self):
        return "checking"

    def withdraw(self, amount):
        # allow going below zero down to the overdraft limit
        if amount + self.fee > self._balance + self.overdraft:
            raise InsufficientFunds(self, amount)
        self._balance -= amount + self.fee
        self.history.append(("withdraw", amount))
        return self._balance


class Premium(Checking):
    fee = 0

    def __init__(self, owner, balance=0):
        super().__init__(owner, balance, overdraft=500)
        self.points = 0

    def kind(self):
        return "premium " + super().kind()

    def deposit(self, amount):
        self.points += amount // 10
        return super().deposit(amount)


a = Account("ann", 100)
s = Savings("sam", 1000)
s2 = Savings.from_record("sue : 200")
c = Checking("carl", 50, overdraft=20)
p = Premium.from_record("pia:10")
for acc in (a, s, s2, c, p):
    print(acc.describe(), repr(acc))

print(s.add_interest(), s.rate_percent, Savings.rate_percent)
s3 = Savings("sid", 1000, rate=5)
print(s3.add_interest(), s3.rate_percent, Savings.rate_percent, "rate_percent" in s3.__dict__,
      "rate_percent" in s.__dict__)
Savings.rate_percent = 10  # visible to instances without their own value
print(s.add_interest(), s3.add_interest())
del s3.rate_percent  # back to the class value
print(s3.rate_percent)

print(c.withdraw(60), c.balance, c.history)
try:
    c.withdraw(100)
except InsufficientFunds as e:
    print("refused", e, e.account.owner, e.amount, e.args)
print(p.deposit(95), p.points, p.withdraw(400), p.balance, p.kind())
try:
    a.withdraw(1000)
except InsufficientFunds as e:
    print(type(e).__name__, isinstance(e, Exception), e.account is a)
try:
    a.deposit(-5)
except ValueError as e:
    print("ValueError", e)
try:
    a.deposit("10")
except ValueError as e:
    print("ValueError", e)

a.balance = 75
print(a.balance, a._balance)
try:
    a.balance = -1
except ValueError as e:
    print("setter refused:", e, a.balance)
del a.balance
print(a.balance, a.history[-1])

print(Account.count(), Savings.count(), Checking.count(), Premium.count())
print([acc.number for acc in Account.registry])
print(Account.next_number, a.next_number, Account.bank_name, p.bank_name)
# assignment through an instance creates an instance attribute only
p.bank_name = "Private"
print(p.bank_name, Account.bank_name, c.bank_name)
print(Account.valid_amount(3), s.valid_amount(0), Premium.valid_amount(-1))
print(isinstance(p, Account), isinstance(p, Checking), isinstance(p, Savings), issubclass(Premium, Account))
print(type(p).__name__, type(p).__bases__[0].__name__, Premium.__bases__ == (Checking,))
print(Premium.fee, Checking.fee, Account.fee, p.fee)
# class-level mutable shared by all instances
print(len(Account.registry), a.registry is s.registry)


class Item:
    tax_percent = 20

    def __init__(self, name, price, qty=0):
        self.name = name
        self.price = price
        self.qty = qty

    @property
    def price(self):
        return self._price

    @price.setter
    def price(self, v):
        self._set_price(v)

    def _set_price(self, v):
        if v < 0:
            raise ValueError("price must be >= 0")
        self._price = v

    @property
    def total(self):
        return self.price * self.qty

    @property
    def gross(self):
        return self.total * (100 + self.tax_percent) // 100

    def __repr__(self):
        return "%s x%d @%d" % (self.name, self.qty, self.price)


class Perishable(Item):
    tax_percent = 10

    def __init__(self, name, price, qty=0, days=3):
        super().__init__(name, price, qty)
        self.days = days

    @property
    def price(self):
        # half price on the last day
        p = super().price
        return p // 2 if self.days <= 1 else p

    @price.setter
    def price(self, v):
        self._set_price(v)


class Inventory:
    def __init__(self):
        self.items = {}

    def add(self, item):
        if item.name in self.items:
            self.items[item.name].qty += item.qty
        else:
            self.items[item.name] = item
        return self

    def remove(self, name, qty):
        it = self.items[name]
        if qty > it.qty:
            raise ValueError("only %d %s left" % (it.qty, name))
        it.qty -= qty
        if it.qty == 0:
            del self.items[name]

    def value(self):
        return sum(i.total for i in self.items.values())

    def gross(self):
        return sum(i.gross for i in self.items.values())

    def report(self):
        return sorted(repr(i) for i in self.items.values())


inv = Inventory()
inv.add(Item("bolt", 3, 100)).add(Item("nut", 2, 250)).add(Perishable("milk", 12, 10, days=5))
inv.add(Item("bolt", 3, 20))
print(inv.report(), inv.value(), inv.gross())
inv.remove("nut", 250)
try:
    inv.remove("bolt", 500)
except ValueError as e:
    print(e)
try:
    inv.remove("screw", 1)
except KeyError as e:
    print("KeyError", e.args)
milk = inv.items["milk"]
milk.days = 1
print(inv.report(), inv.value(), milk.price, milk._price, milk.gross)
milk.price = 30
print(milk.price, milk._price)
try:
    milk.price = -3
except ValueError as e:
    print(e)
try:
    Item("bad", -1)
except ValueError as e:
    print(e)
try:
    milk.total = 5
except AttributeError:
    print("total is read-only")
try:
    del milk.total
except AttributeError:
    print("total can't be deleted")
print(type(Item.price).__name__, Perishable.tax_percent, Item.tax_percent)
# a property taken from the class, and copies made by getter/setter/deleter
prop = Item.__dict__["price"]
print(prop is Item.price, Perishable.price is Item.price, isinstance(prop, property))
ro = property(lambda self: 42)
print(ro.setter(lambda self, v: None) is ro, type(ro.deleter(None)).__name__)


class Temperature:
    def __init__(self):
        self._c = 0
        self.log = []

    def _get(self):
        self.log.append("get")
        return self._c

    def _set(self, v):
        self.log.append("set %d" % v)
        self._c = v

    def _del(self):
        self.log.append("del")
        self._c = None

    # property() called directly, with positional accessors and doc by keyword
    celsius = property(_get, _set, _del, doc="degrees")
    fahrenheit = property(lambda self: self._c * 9 // 5 + 32)


t = Temperature()
t.celsius = 25
print(t.celsius, t.fahrenheit)
del t.celsius
print(t._c, t.log)
try:
    t.fahrenheit = 1
except AttributeError:
    print("fahrenheit has no setter")
