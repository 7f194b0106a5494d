print('loading pkg.sub')
x = 10
