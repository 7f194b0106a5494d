print('loading raises_on_import')
partial = 1
raise ValueError('broken module')
