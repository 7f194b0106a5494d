print('loading the io file')
StringIO = 'file io'
