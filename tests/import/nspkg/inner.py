print('loading nspkg.inner')
z = 'inner'
