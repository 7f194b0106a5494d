print('loading pkg')
pkg_value = 'p'
